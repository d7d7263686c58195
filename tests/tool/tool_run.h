// Shared pieces of the tool's end-to-end tests: a fresh directory per test in which the built
// program runs, the bytes it prints (CR LF per line on Windows), and the store files it leaves,
// read back record by record.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "service/service_entry.h"
#include "store/format/store_verifier.h"
#include "store/record_store.h"
#include "tests/store/store_test_util.h"
#include "tests/support/file_bytes.h"
#include "tests/support/process.h"
#include "tests/support/sample_service.h"
#include "tests/support/temp_dir_fixture.h"

namespace tool_test {

using Bytes = std::vector<uint8_t>;

// Constants, not std::strings: every file builds its test cases from them during static
// initialisation, in whatever order the files' statics happen to run.
#ifdef _WIN32
constexpr const char* kLineEnd = "\r\n";  // the C runtime's text mode
constexpr const char* kSep = "\\";
#else
constexpr const char* kLineEnd = "\n";
constexpr const char* kSep = "/";
#endif

constexpr uint32_t kSignature = 0x644C7850u;  // "PxLd"

// The lines, each followed by the line end the program's output has in this build.
inline std::string Lines(std::initializer_list<std::string> lines) {
  std::string text;
  for (const std::string& line : lines) text += line + kLineEnd;
  return text;
}

inline std::string UsageText() {
  return Lines({"Wrong number of arguments for TARVENIX", "", "Format is",
                "TARVENIX [ADD | DEL | CHANGE]",
                "         NumGatherArgs NumServiceArgs ServiceConnName",
                "         GatherCommandLine ServiceCommandLine ",
                "         ServiceDLLName Attribs BitmapID TextID"});
}

struct ToolRun {
  int status;
  std::string out;
};

// A service entry as the command line gives it; Args() is its command line after the command
// word, Entry() the entry that the tool must store for it.
using Service = support::SampleService;

// One record of a store file as the index gives it, with its bytes.
struct Record {
  RecordId id;
  uint32_t offset;
  Bytes data;
};

// The records of a store image in chain order; the image must be a sound store.
inline std::vector<Record> RecordsOf(const Bytes& file) {
  const StoreReport report = VerifyStore(file.data(), file.size(), 0, kSignature);
  EXPECT_TRUE(report.headerReadable);
  EXPECT_TRUE(report.problems.empty()) << store_test::Describe(report);
  std::vector<Record> records;
  for (const IndexEntry& e : report.recordEntries) {
    records.push_back(
        Record{e.id, e.offset, Bytes(file.begin() + e.offset, file.begin() + e.offset + e.length)});
  }
  return records;
}

// A store file made through RecordStore itself, on the real file system.
class StoreWriter {
 public:
  explicit StoreWriter(const std::string& path)
      : store(path.c_str(), 0, kSignature, 20, 0xFFFFFFFFu, false, true) {}
  bool IsOpen() const { return store.IsOpen(); }
  RecordId Add(const Bytes& data) { return store.Add(data.data(), uint32_t(data.size())); }
  bool Put(RecordId id, const Bytes& data) {
    return store.Update(id, data.data(), uint32_t(data.size())) != 0;
  }

 private:
  RecordStore store;
};

// Each test gets a directory of its own in which the tool runs and keeps svcmgr.ini.
class ToolTest : public support::TempDirTest {
 protected:
  std::string PathOf(const std::string& name) const { return dir + kSep + name; }

  ToolRun RunIn(const std::string& cwd, const std::vector<std::string>& args) const {
    ToolRun run;
    run.status = support::RunProcess(support::NativePath(TARVENIX_TOOL_PATH), args, cwd, run.out);
    return run;
  }
  ToolRun RunTool(const std::vector<std::string>& args) const { return RunIn(dir, args); }

  // The file's bytes; empty when it cannot be read (or does not exist).
  Bytes FileBytes(const std::string& name) const {
    Bytes bytes;
    support::ReadFileBytes(PathOf(name), bytes);
    return bytes;
  }
  Bytes MainStore() const { return FileBytes("svcmgr.ini"); }
  void WriteFile(const std::string& name, const Bytes& bytes) const {
    ASSERT_TRUE(support::WriteFileBytes(PathOf(name), bytes));
  }
  bool Exists(const std::string& name) const {
    Bytes bytes;
    return support::ReadFileBytes(PathOf(name), bytes);
  }

  // Runs the tool for an edit command and expects its one line and status 1.
  void ExpectEdit(const std::vector<std::string>& args, const std::string& out) const {
    const ToolRun run = RunTool(args);
    const std::string word = args.empty() ? "(no arguments)" : args[0];
    EXPECT_EQ(run.status, 1) << word;
    EXPECT_EQ(run.out, out) << word;
  }

  void Add(const Service& service) const {
    ExpectEdit(service.Args("ADD"), Lines({"Service added sucessfully"}));
  }

  // A run without arguments: it prints the usage text, and opening the store compacts it, so
  // that the chain order the tests read afterwards is the one the next command will see.
  void Compact() const { ExpectEdit({}, UsageText()); }
};

}  // namespace tool_test

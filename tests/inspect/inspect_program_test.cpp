// The tarvenix-inspect program itself, on real files next to the tarvenix tool: a new user's
// session, a missing file left missing, files unchanged byte for byte, the dump round trip
// through real files, a writer holding the store, and the exit statuses as the shell sees them.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/env.h"
#include "tests/support/file_bytes.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir_fixture.h"

namespace {

using Bytes = std::vector<uint8_t>;

using support::TextLines;

class InspectProgram : public support::TempDirTest {
 protected:
  int Inspect(const std::vector<std::string>& args, std::string& out) {
    return support::RunProcess(support::NativePath(TARVENIX_INSPECT_PATH), args, dir, out);
  }
  int Tool(const std::vector<std::string>& args) {
    std::string out;
    return support::RunProcess(support::NativePath(TARVENIX_TOOL_PATH), args, dir, out);
  }
  std::string File(const char* name) const { return dir + "/" + name; }
  Bytes Contents(const char* name) const {
    Bytes bytes;
    EXPECT_TRUE(support::ReadFileBytes(File(name), bytes)) << name;
    return bytes;
  }
};

TEST_F(InspectProgram, ANewUsersSessionAndTheFileStaysUnchanged) {
  ASSERT_EQ(Tool({"ADD", "1", "1", "alpha", "a.exe", "asvc.exe", "a.dll", "1", "2", "3"}), 1);
  ASSERT_EQ(Tool({"ADD", "2", "1", "beta", "gw.exe", "-p", "bsvc.exe", "b.dll", "4", "5", "6"}), 1);
  const Bytes store = Contents("svcmgr.ini");

  std::string out;
  EXPECT_EQ(Inspect({"list", "--format", "tsv"}, out), 0);
  const std::string tsv = TextLines(out);
  const size_t alpha = tsv.find("\nalpha\ta.exe\tasvc.exe\ta.dll\t1\t2\t3\t\t\t0x");
  const size_t beta = tsv.find("\nbeta\tgw.exe -p\tbsvc.exe\tb.dll\t4\t5\t6\t\t\t0x");
  EXPECT_NE(alpha, std::string::npos) << tsv;
  EXPECT_NE(beta, std::string::npos) << tsv;
  EXPECT_LT(alpha, beta);  // chain order: the order they were added
  EXPECT_EQ(Contents("svcmgr.ini"), store);

  EXPECT_EQ(Inspect({"check"}, out), 0);
  EXPECT_EQ(TextLines(out), "svcmgr.ini: sound, 2 records in 1 block\n");
  EXPECT_EQ(Contents("svcmgr.ini"), store);

  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"list"}, {"list", "--format", "json"}, {"stat"}, {"dump"}}) {
    EXPECT_EQ(Inspect(args, out), 0) << args[0];
    EXPECT_EQ(Contents("svcmgr.ini"), store) << args[0];
  }
  EXPECT_EQ(Inspect({"stat"}, out), 0);
  EXPECT_NE(TextLines(out).find("file size:      646 bytes\n"), std::string::npos) << out;
}

TEST_F(InspectProgram, AMissingFileIsNotCreated) {
  for (const char* command : {"list", "check", "stat", "dump"}) {
    std::string out = "stale";
    EXPECT_EQ(Inspect({command}, out), 3) << command;
    EXPECT_EQ(out, "") << command;  // the message goes to the error output
    EXPECT_FALSE(std::filesystem::exists(File("svcmgr.ini"))) << command;
  }
}

TEST_F(InspectProgram, DumpLoadDumpGivesTheSameTextThroughRealFiles) {
  ASSERT_EQ(Tool({"ADD", "1", "1", "alpha", "a.exe", "asvc.exe", "a.dll", "1", "2", "3"}), 1);
  ASSERT_EQ(Tool({"ADD", "1", "1", "beta", "b.exe", "bsvc.exe", "b.dll", "-1", "0", "7"}), 1);
  std::string first;
  ASSERT_EQ(Inspect({"dump"}, first), 0);
  ASSERT_TRUE(support::WriteFileBytes(File("store.dump"), Bytes(first.begin(), first.end())));

  std::string out;
  ASSERT_EQ(Inspect({"load", "store.dump", "copy.ini"}, out), 0);
  std::string second;
  EXPECT_EQ(Inspect({"dump", "copy.ini"}, second), 0);
  EXPECT_EQ(second, first);  // byte for byte, line ends included
  EXPECT_EQ(Contents("copy.ini"), Contents("svcmgr.ini"));

  // A second load to the same name is refused and leaves the file alone.
  const Bytes copy = Contents("copy.ini");
  EXPECT_EQ(Inspect({"load", "store.dump", "copy.ini"}, out), 3);
  EXPECT_EQ(Contents("copy.ini"), copy);
}

// The dump piped in: load - reads its standard input, here the dump the program printed, with
// the line ends of this platform's text output.
TEST_F(InspectProgram, LoadReadsTheDumpFromStandardInput) {
  ASSERT_EQ(Tool({"ADD", "1", "1", "alpha", "a.exe", "asvc.exe", "a.dll", "1", "2", "3"}), 1);
  std::string dump;
  ASSERT_EQ(Inspect({"dump"}, dump), 0);
  ASSERT_TRUE(support::WriteFileBytes(File("store.dump"), Bytes(dump.begin(), dump.end())));
  std::string out;
  ASSERT_EQ(support::RunProcess(support::NativePath(TARVENIX_INSPECT_PATH),
                                {"load", "-", "copy.ini"}, dir, out, nullptr, File("store.dump")),
            0);
  EXPECT_EQ(TextLines(out), "copy.ini: 1 record loaded\n");
  EXPECT_EQ(Contents("copy.ini"), Contents("svcmgr.ini"));
  EXPECT_FALSE(std::filesystem::exists(File("-")));
}

TEST_F(InspectProgram, ExitStatusesAsTheShellSeesThem) {
  ASSERT_EQ(Tool({"ADD", "1", "1", "alpha", "a.exe", "asvc.exe", "a.dll", "1", "2", "3"}), 1);
  Bytes damaged = Contents("svcmgr.ini");
  damaged[20 + 8] = 0xFF;  // the first record's length
  ASSERT_TRUE(support::WriteFileBytes(File("damaged.ini"), damaged));
  ASSERT_TRUE(support::WriteFileBytes(File("bad.dump"), Bytes{'x', '\n'}));
  const struct {
    std::vector<std::string> args;
    int status;
  } cases[] = {
      {{"help"}, 0},
      {{}, 2},
      {{"frobnicate"}, 2},
      {{"check"}, 0},
      {{"check", "damaged.ini"}, 1},
      {{"list", "missing.ini"}, 3},
      {{"load", "bad.dump", "new.ini"}, 4},
  };
  for (const auto& c : cases) {
    std::string out;
    EXPECT_EQ(Inspect(c.args, out), c.status) << (c.args.empty() ? "" : c.args[0]);
  }
  EXPECT_FALSE(std::filesystem::exists(File("new.ini")));
}

TEST_F(InspectProgram, AWriterHoldingTheStoreKeepsItOutAndAReaderDoesNot) {
  ASSERT_EQ(Tool({"ADD", "1", "1", "alpha", "a.exe", "asvc.exe", "a.dll", "1", "2", "3"}), 1);
  platform::OpenError error;
  std::string out;
  {
    auto reader = platform::DefaultEnv().OpenExisting(File("svcmgr.ini"),
                                                      platform::OpenMode::ReadOnly, error);
    ASSERT_TRUE(reader);
    EXPECT_EQ(Inspect({"check"}, out), 0);
  }
  auto writer =
      platform::DefaultEnv().OpenExisting(File("svcmgr.ini"), platform::OpenMode::ReadWrite, error);
  ASSERT_TRUE(writer);
  EXPECT_EQ(Inspect({"list"}, out), 3);
  EXPECT_EQ(out, "");
}

}  // namespace

// On real files: the preview's status where MERGE fails or does nothing, and afterwards every
// file as it was and no file made, not even the source MERGE would have created.
TEST_F(InspectProgram, MergePreviewOnRealFilesAgreesWithMergeAndWritesNothing) {
  ASSERT_EQ(Tool({"ADD", "1", "1", "alpha", "a.exe", "asvc.exe", "a.dll", "1", "2", "3"}), 1);
  std::filesystem::create_directory(File("data"));
  ASSERT_TRUE(support::WriteFileBytes(File("data/svcmgr.ini"), Contents("svcmgr.ini")));
  const Bytes store = Contents("svcmgr.ini");
  const struct {
    std::vector<std::string> args;
    int status;
  } cases[] = {
      {{"merge-preview", "missing.ini"}, 0},          {{"merge-preview", "missing.ini", "data"}, 0},
      {{"merge-preview", "svcmgr.ini", "data"}, 3},   // the store itself as the source
      {{"merge-preview", "./svcmgr.ini"}, 3},         // the same under another name
      {{"merge-preview", "source.ini", "nodir"}, 3},  // MERGE could not create the files there
      {{"diff", "svcmgr.ini", "data/svcmgr.ini"}, 0},
  };
  for (const auto& c : cases) {
    std::string out;
    EXPECT_EQ(Inspect(c.args, out), c.status) << c.args[1] << " " << c.args.back();
  }
  EXPECT_EQ(Contents("svcmgr.ini"), store);
  EXPECT_EQ(Contents("data/svcmgr.ini"), store);
  EXPECT_FALSE(std::filesystem::exists(File("missing.ini")));
  EXPECT_FALSE(std::filesystem::exists(File("data/missing.ini")));
  EXPECT_FALSE(std::filesystem::exists(File("nodir")));
  // MERGE itself fails where the preview said it would.
  EXPECT_EQ(Tool({"MERGE", "source.ini", "nodir"}), 1);
  EXPECT_EQ(Tool({"MERGE", "./svcmgr.ini"}), 1);
}

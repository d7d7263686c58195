// The built programs as a Windows user's scripts run them: file names outside the ANSI code page
// (for the store's directory, MERGE's source and directory, the companion's files), entry values
// the code page cannot hold, and stores at path lengths around MAX_PATH. On Windows (under Wine)
// what counts is the code page of the run: CTest runs these once more under a Russian and a
// Japanese locale (tests/CMakeLists.txt). On POSIX names and values are bytes, kept as given.
#ifdef _WIN32
#include <windows.h>
#endif

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/tool/tool_run.h"

namespace tool_test {
namespace {

namespace fs = std::filesystem;

const Service kMail{"mail", {"fetch.exe"}, {"mail.exe", "-q"}, "mail.dll", 0, 10, 20};
const Service kWeb{"web", {"gw.exe"}, {"web.exe"}, "web.dll", 1, 11, 21};

// A name and its bytes in the code pages these tests run under; null where the code page has no
// such characters (a message then shows "?" for each, as WideCharToMultiByte writes them).
struct Spelling {
  const char* utf8;
  const char* cp437;
  const char* cp866;
  const char* cp932;
  const char* cp1251;
  const char* cp1252;
};

const Spelling kCyrillic{"данные",
                         nullptr,
                         "\xA4\xA0\xAD\xAD\xEB\xA5",
                         "\x84\x74\x84\x70\x84\x7E\x84\x7E\x84\x8D\x84\x75",
                         "\xE4\xE0\xED\xED\xFB\xE5",
                         nullptr};
const Spelling kJapanese{"日本", nullptr, nullptr, "\x93\xFA\x96\x7B", nullptr, nullptr};
const Spelling kChinese{"中国", nullptr, nullptr, "\x92\x86\x8D\x91", nullptr, nullptr};
const Spelling kPolish{"Łódź", nullptr, nullptr, nullptr, nullptr, nullptr};
const Spelling kLatin1{"café", "caf\x82", nullptr, nullptr, nullptr, "caf\xE9"};

#ifdef _WIN32
// The bytes of spelling in code page; known is false for a code page the table lacks.
std::string InCodePage(const Spelling& spelling, unsigned codePage, bool& known) {
  known = true;
  const char* bytes = nullptr;
  switch (codePage) {
    case 437:
      bytes = spelling.cp437;
      break;
    case 866:
      bytes = spelling.cp866;
      break;
    case 932:
      bytes = spelling.cp932;
      break;
    case 1251:
      bytes = spelling.cp1251;
      break;
    case 1252:
      bytes = spelling.cp1252;
      break;
    default:
      known = false;
      return std::string();
  }
  if (bytes) return bytes;
  // One "?" per character: UTF-8 lead bytes and ASCII start a character, continuations do not.
  std::string marks;
  for (const char* c = spelling.utf8; *c; ++c) {
    if ((static_cast<unsigned char>(*c) & 0xC0) != 0x80) marks += '?';
  }
  return marks;
}
#endif

// How a message shows spelling: on Windows in the console's code page (the OEM one for a program
// without a console, as these run), on POSIX as typed. known as above.
std::string AsShown(const Spelling& spelling, bool& known) {
#ifdef _WIN32
  return InCodePage(spelling, GetOEMCP(), known);
#else
  known = true;
  return spelling.utf8;
#endif
}

// How a service entry stores spelling: on Windows in the ANSI code page, or not at all (stored
// false); on POSIX as given.
std::string AsStored(const Spelling& spelling, bool& stored, bool& known) {
#ifdef _WIN32
  const unsigned codePage = GetACP();
  std::string bytes = InCodePage(spelling, codePage, known);
  stored = bytes.find('?') == std::string::npos;
  return bytes;
#else
  known = true;
  stored = true;
  return spelling.utf8;
#endif
}

fs::path U8(const std::string& path) { return fs::u8path(path); }

Bytes ReadAll(const std::string& path) {
  std::ifstream in(U8(path), std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Every name in dir, sorted.
std::vector<std::string> NamesIn(const std::string& dir) {
  std::vector<std::string> names;
  std::error_code error;
  for (const fs::directory_entry& entry : fs::directory_iterator(U8(dir), error)) {
    names.push_back(entry.path().filename().u8string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

struct Outcome {
  int status;
  std::string out;
  std::string err;
};

class WindowsUse : public ToolTest {
 protected:
  Outcome Tool(const std::string& cwd, const std::vector<std::string>& args) const {
    Outcome run;
    run.status =
        support::RunProcess(support::NativePath(TARVENIX_TOOL_PATH), args, cwd, run.out, &run.err);
    return run;
  }
  Outcome Inspect(const std::string& cwd, const std::vector<std::string>& args) const {
    Outcome run;
    run.status = support::RunProcess(support::NativePath(TARVENIX_INSPECT_PATH), args, cwd, run.out,
                                     &run.err);
    return run;
  }
  // A directory below dir with a name of its own.
  std::string MakeDir(const std::string& name) const {
    const std::string path = PathOf(name);
    std::error_code error;
    EXPECT_TRUE(fs::create_directory(U8(path), error)) << name << ": " << error.message();
    return path;
  }
  // A store holding service, made by the tool in a directory of its own, copied to path.
  void MakeStoreAt(const std::string& path, const Service& service) const {
    const std::string maker = PathOf("maker");
    std::error_code error;
    fs::remove_all(U8(maker), error);
    fs::create_directory(U8(maker), error);
    ASSERT_EQ(Tool(maker, service.Args("ADD")).out, Lines({"Service added sucessfully"}));
    ASSERT_TRUE(fs::copy_file(U8(maker + kSep + "svcmgr.ini"), U8(path), error)) << error.message();
  }
  // The entries of the store at path, in chain order.
  std::vector<Bytes> EntriesAt(const std::string& path) const {
    std::vector<Bytes> entries;
    for (const Record& record : RecordsOf(ReadAll(path))) entries.push_back(record.data);
    return entries;
  }
};

// Every name Windows allows works wherever the tool and the companion take a file name, and the
// messages name the file as it was typed.
class OutsideTheCodePage : public WindowsUse, public ::testing::WithParamInterface<Spelling> {};

TEST_P(OutsideTheCodePage, TheStoresDirectoryHoldsTheStore) {
  const std::string store = MakeDir(GetParam().utf8);
  EXPECT_EQ(Tool(store, kMail.Args("ADD")).out, Lines({"Service added sucessfully"}));
  EXPECT_EQ(Tool(store, kWeb.Args("ADD")).out, Lines({"Service added sucessfully"}));
  EXPECT_EQ(Tool(store, kMail.Args("DEL")).out, Lines({"Delete successful."}));
  EXPECT_EQ(EntriesAt(store + kSep + "svcmgr.ini"), std::vector<Bytes>({kWeb.Entry()}));
  EXPECT_EQ(NamesIn(store), std::vector<std::string>({"svcmgr.ini"}));
}

TEST_P(OutsideTheCodePage, MergeTakesItsSourceAndItsDirectoryByThatName) {
  const std::string name = GetParam().utf8;
  MakeStoreAt(PathOf(name + ".ini"), kWeb);
  const Outcome bySource = Tool(dir, {"MERGE", name + ".ini"});
  EXPECT_EQ(bySource.status, 0) << bySource.err;
  EXPECT_EQ(bySource.out, "");
  EXPECT_EQ(EntriesAt(PathOf("svcmgr.ini")), std::vector<Bytes>({kWeb.Entry()}));

  const std::string target = MakeDir(name);
  MakeStoreAt(target + kSep + name + ".ini", kMail);
  const Outcome byDirectory = Tool(dir, {"MERGE", name + ".ini", name});
  EXPECT_EQ(byDirectory.status, 0) << byDirectory.err;
  EXPECT_EQ(EntriesAt(target + kSep + "svcmgr.ini"), std::vector<Bytes>({kMail.Entry()}));
}

TEST_P(OutsideTheCodePage, TheCompanionReadsEveryFileByThatName) {
  const std::string name = GetParam().utf8;
  MakeStoreAt(PathOf(name + ".ini"), kMail);
  const Outcome check = Inspect(dir, {"check", name + ".ini"});
  EXPECT_EQ(check.status, 0) << check.err;
  EXPECT_EQ(check.err, "");
  const Outcome list = Inspect(dir, {"list", "--format", "tsv", name + ".ini"});
  EXPECT_EQ(list.status, 0) << list.err;
  EXPECT_NE(list.out.find("mail\tfetch.exe\tmail.exe -q\tmail.dll"), std::string::npos) << list.out;
  const Outcome dump = Inspect(dir, {"dump", name + ".ini"});
  ASSERT_EQ(dump.status, 0) << dump.err;
  {
    std::ofstream out(U8(PathOf(name + ".dump")), std::ios::binary);
    out << dump.out;
  }
  const Outcome load = Inspect(dir, {"load", name + ".dump", name + "-copy.ini"});
  EXPECT_EQ(load.status, 0) << load.err;
  EXPECT_EQ(EntriesAt(PathOf(name + "-copy.ini")), std::vector<Bytes>({kMail.Entry()}));
  const Outcome diff = Inspect(dir, {"diff", name + ".ini", name + "-copy.ini"});
  EXPECT_EQ(diff.status, 0) << diff.err;
}

TEST_P(OutsideTheCodePage, MessagesNameTheFileAsTyped) {
  bool known = false;
  const std::string shown = AsShown(GetParam(), known);
  if (!known) GTEST_SKIP() << "no spelling of the name in this console code page";
  const std::string name = GetParam().utf8;

  const Outcome missing = Inspect(dir, {"list", name + ".ini"});
  EXPECT_EQ(missing.status, 3);
  EXPECT_EQ(missing.err, "tarvenix-inspect: " + shown + ".ini: does not exist" + kLineEnd);

  {
    std::ofstream text(U8(PathOf(name + ".txt")), std::ios::binary);
    text << "[mail]\nx=1\n";
  }
  const Outcome merge = Tool(dir, {"MERGE", name + ".txt"});
  EXPECT_EQ(merge.status, 1);
  EXPECT_EQ(merge.out, Lines({"Bad INI files"}));
  EXPECT_EQ(merge.err, "tarvenix: " + shown + ".txt: is not a store of this tool" + kLineEnd);
}

INSTANTIATE_TEST_SUITE_P(Names, OutsideTheCodePage, ::testing::Values(kCyrillic, kJapanese),
                         [](const ::testing::TestParamInfo<Spelling>& param) {
                           return param.index == 0 ? std::string("Cyrillic") : std::string("CJK");
                         });

using StoredValues = WindowsUse;
using LongPaths = WindowsUse;

// The entry's texts are what the service manager reads, in the ANSI code page: a value that code
// page holds is stored in its bytes, one it cannot hold is refused on every edit command with the
// command's own line and the reason on standard error, and nothing is stored.
TEST_F(StoredValues, AValueIsStoredInTheCodePageOrNotAtAll) {
  for (const Spelling& spelling : {kLatin1, kJapanese, kChinese, kPolish, kCyrillic}) {
    SCOPED_TRACE(spelling.utf8);
    bool stored = false;
    bool known = false;
    const std::string bytes = AsStored(spelling, stored, known);
    if (!known) continue;
    support::RemoveTree(PathOf("svcmgr.ini"));
    Service service = kMail;
    service.name = spelling.utf8;
    const Outcome add = Tool(dir, service.Args("ADD"));
    if (stored) {
      EXPECT_EQ(add.out, Lines({"Service added sucessfully"}));
      EXPECT_EQ(add.err, "");
      Service expected = service;
      expected.name = bytes;
      EXPECT_EQ(EntriesAt(PathOf("svcmgr.ini")), std::vector<Bytes>({expected.Entry()}));
    } else {
      EXPECT_EQ(add.out, Lines({"Add unsuccessful."}));
      EXPECT_EQ(add.err.rfind("tarvenix: svcmgr.ini: ServiceConnName holds a character the "
                              "system code page cannot store",
                              0),
                0u)
          << add.err;
      EXPECT_EQ(EntriesAt(PathOf("svcmgr.ini")), std::vector<Bytes>());
    }
  }
}

// Two values the code page cannot hold are not one stored "??": the second is refused as well,
// not taken for an entry that exists.
TEST_F(StoredValues, TwoRefusedValuesAreNeverOneStoredEntry) {
  bool stored = true;
  bool known = false;
  AsStored(kJapanese, stored, known);
  bool storedToo = true;
  AsStored(kChinese, storedToo, known);
  if (!known || stored || storedToo) GTEST_SKIP() << "both names are stored here";
  for (const Spelling& spelling : {kJapanese, kChinese}) {
    Service service = kMail;
    service.name = spelling.utf8;
    EXPECT_EQ(Tool(dir, service.Args("ADD")).out, Lines({"Add unsuccessful."})) << spelling.utf8;
  }
  EXPECT_EQ(EntriesAt(PathOf("svcmgr.ini")), std::vector<Bytes>());
}

TEST_F(StoredValues, EveryEditCommandRefusesAValueOutsideTheCodePageInEveryField) {
  bool stored = true;
  bool known = false;
  AsStored(kPolish, stored, known);
  if (!known || stored) GTEST_SKIP() << "the value is stored here";
  ASSERT_EQ(Tool(dir, kMail.Args("ADD")).out, Lines({"Service added sucessfully"}));
  const Bytes before = MainStore();
  struct Field {
    const char* name;
    void (*put)(Service&, const std::string&);
  };
  const Field fields[] = {
      {"ServiceConnName", [](Service& s, const std::string& v) { s.name = v; }},
      {"GatherCommandLine", [](Service& s, const std::string& v) { s.gather[0] = v; }},
      {"ServiceCommandLine", [](Service& s, const std::string& v) { s.service[1] = v; }},
      {"ServiceDLLName", [](Service& s, const std::string& v) { s.dll = v; }},
  };
  const std::pair<const char*, const char*> commands[] = {{"ADD", "Add unsuccessful."},
                                                          {"DEL", "Delete unsuccessful."},
                                                          {"CHANGE", "Change unsuccessful."}};
  for (const auto& command : commands) {
    for (const Field& field : fields) {
      SCOPED_TRACE(std::string(command.first) + " " + field.name);
      Service service = kMail;
      field.put(service, kPolish.utf8);
      const Outcome run = Tool(dir, service.Args(command.first));
      EXPECT_EQ(run.status, 1);
      EXPECT_EQ(run.out, Lines({command.second}));
      EXPECT_EQ(run.err.rfind(std::string("tarvenix: svcmgr.ini: ") + field.name +
                                  " holds a character the system code page cannot store",
                              0),
                0u)
          << run.err;
      EXPECT_EQ(MainStore(), before);
    }
  }
}

// The native build stores the bytes it is given, whatever they are.
TEST_F(StoredValues, TheNativeBuildStoresTheBytesGiven) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows stores the ANSI code page's bytes";
#else
  Service service = kMail;
  service.name = "caf\xE9";  // Latin-1, no UTF-8
  service.dll = "日本.dll";
  EXPECT_EQ(Tool(dir, service.Args("ADD")).out, Lines({"Service added sucessfully"}));
  EXPECT_EQ(EntriesAt(PathOf("svcmgr.ini")), std::vector<Bytes>({service.Entry()}));
#endif
}

// A store whose full path is 240 to 265 characters long works for every command: the journal
// (8 characters more) and the temporary names (18 more) included, and nothing is left behind.
TEST_F(LongPaths, AStoreWorksAtEveryPathLengthAroundMaxPath) {
  MakeStoreAt(PathOf("web.ini"), kWeb);
  const std::string storeName = "svcmgr.ini";
  for (size_t length = 240; length <= 265; ++length) {
    SCOPED_TRACE(length);
    // dir, a separator, the deep directory, a separator, svcmgr.ini.
    const size_t fixed = dir.size() + 2 + storeName.size();
    ASSERT_GT(length, fixed);
    const std::string deep =
        MakeDir(std::string(length - fixed - 1, 'd') + std::to_string(length % 10));
    const std::string store = deep + kSep + storeName;
    ASSERT_EQ(store.size(), length);
    std::error_code error;
    ASSERT_TRUE(fs::copy_file(U8(PathOf("web.ini")), U8(deep + kSep + "web.ini"), error));

    const Outcome add = Tool(deep, kMail.Args("ADD"));
    EXPECT_EQ(add.out, Lines({"Service added sucessfully"}));
    EXPECT_EQ(add.err, "");
    const Outcome merge = Tool(dir, {"MERGE", "web.ini", deep});
    EXPECT_EQ(merge.status, 0);
    EXPECT_EQ(merge.err, "");
    const Outcome check = Inspect(dir, {"check", store});
    EXPECT_EQ(check.status, 0) << check.err;
    EXPECT_EQ(check.out, store + ": sound, 2 records in 1 block" + kLineEnd);
    const Outcome list = Inspect(deep, {"list", "--format", "tsv"});
    EXPECT_EQ(list.status, 0) << list.err;
    EXPECT_NE(list.out.find("web\tgw.exe"), std::string::npos);
    const Outcome del = Tool(deep, kMail.Args("DEL"));
    EXPECT_EQ(del.out, Lines({"Delete successful."}));
    EXPECT_EQ(del.err, "");
    EXPECT_EQ(EntriesAt(store), std::vector<Bytes>({kWeb.Entry()}));
    EXPECT_EQ(NamesIn(deep), std::vector<std::string>({storeName, "web.ini"}));
  }
}

}  // namespace
}  // namespace tool_test

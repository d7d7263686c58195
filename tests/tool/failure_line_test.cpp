// The line on standard error that comes with every failure line on standard output, and only
// with those: the tool run in this process on an in-memory file system whose calls fail on
// demand, then once as the built program on a store name that is a directory.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "tests/store/store_test_util.h"
#include "tests/support/faulty_env.h"
#include "tests/tool/tool_run.h"
#include "tool/entry.h"

namespace tool_test {
namespace {

using support::FaultyEnv;

const Service kService{"mail", {"fetch.exe"}, {"mail.exe", "-q"}, "mail.dll", 0, 10, 20};
const Service kOther{"web", {"gw.exe"}, {"web.exe"}, "web.dll", 1, 11, 21};

struct Captured {
  int status;
  std::string out;
  std::string err;
};

// Runs the tool's entry in this process on env, with its standard output and standard error
// captured (each line ends in "\n", also where the C runtime writes CR LF).
Captured RunOn(FaultyEnv& env, const std::vector<std::string>& args) {
  std::vector<std::string> words = {"tarvenix"};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(&word[0]);
  argv.push_back(nullptr);
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  const int status = RunTool(static_cast<int>(words.size()), argv.data(), &env);
  Captured run{status, testing::internal::GetCapturedStdout(), ""};
  run.err = testing::internal::GetCapturedStderr();
  return run;
}

// The system's reason of an injected fault, as the line gives it.
std::string Injected() { return " (" + FaultyEnv::kInjectedError.Text() + ")"; }

// A store holding kService, made by the tool itself.
void StoreService(FaultyEnv& env) {
  const Captured made = RunOn(env, kService.Args("ADD"));
  ASSERT_EQ(made.out, "Service added sucessfully\n");
}

// The line of a run that met a damaged store: what is wrong, and where to look further.
std::string Damaged(const std::string& file, const std::string& what) {
  return "tarvenix: " + file + ": is a damaged store: " + what + "; tarvenix-inspect check " +
         file + " lists what is wrong\n";
}

// The tool's store with its last byte cut off, as a failed copy leaves it: the last record
// reaches past the end.
void CutTheStore(FaultyEnv& env, const std::string& path) {
  std::vector<uint8_t> bytes = env.Contents(path);
  bytes.pop_back();
  env.SetContents(path, bytes);
}

const std::vector<uint8_t> kText = {'[', 'm', 'a', 'i', 'l', ']', '\n', 'x', '=', '1', '\n',
                                    ' ', ' ', ' ', ' ', ' ', ' ', ' ',  ' ', ' ', ' ', '\n'};

struct LineCase {
  const char* name;
  std::function<void(FaultyEnv&)> setUp;
  std::vector<std::string> args;
  int status;
  std::string out;
  std::string err;  // the whole of standard error: one line, or nothing
};

// A failing case is named by its name, not by its bytes.
void PrintTo(const LineCase& c, std::ostream* os) { *os << c.name; }

std::vector<LineCase> LineCases() {
  const std::string held = "tarvenix: svcmgr.ini: held by another program for 5 seconds\n";
  return {
      // Failures of ADD, DEL, CHANGE and MERGE: the fixed line, and why.
      {"AddToAStoreHeldElsewhere",
       [](FaultyEnv& env) {
         StoreService(env);
         env.HoldElsewhere("svcmgr.ini", true);
       },
       kOther.Args("ADD"), 1, "Add unsuccessful.\n", held},
      {"AddThatCannotCreateTheStore", [](FaultyEnv& env) { env.FailNth(FaultyEnv::Op::Create, 1); },
       kService.Args("ADD"), 1, "Add unsuccessful.\n",
       "tarvenix: svcmgr.ini: cannot create" + Injected() + "\n"},
      {"AddToAFileOfAnotherProgram", [](FaultyEnv& env) { env.SetContents("svcmgr.ini", kText); },
       kService.Args("ADD"), 1, "Add unsuccessful.\n",
       "tarvenix: svcmgr.ini: is not a store of this tool\n"},
      {"AddToAnEmptyFile", [](FaultyEnv& env) { env.SetContents("svcmgr.ini", {}); },
       kService.Args("ADD"), 1, "Add unsuccessful.\n",
       "tarvenix: svcmgr.ini: is not a store of this tool\n"},
      {"AddWhoseJournalCannotBeWritten",
       [](FaultyEnv& env) {
         StoreService(env);
         env.FailNth(FaultyEnv::Op::Create, 1);
       },
       kOther.Args("ADD"), 1, "Add unsuccessful.\n",
       "tarvenix: svcmgr.ini-journal: cannot write the journal" + Injected() + "\n"},
      {"AddWhoseWriteFails",
       [](FaultyEnv& env) {
         StoreService(env);
         env.FailNth(FaultyEnv::Op::Write, 1);
       },
       kOther.Args("ADD"), 1, "Add unsuccessful.\n",
       "tarvenix: svcmgr.ini: cannot write" + Injected() + "\n"},
      {"AddWhoseFlushFails",
       [](FaultyEnv& env) {
         StoreService(env);
         env.FailNth(FaultyEnv::Op::Flush, 1);
       },
       kOther.Args("ADD"), 1, "Add unsuccessful.\n",
       "tarvenix: svcmgr.ini: cannot flush" + Injected() + "\n"},
      {"DeleteFromAStoreThatCannotBeOpened",
       [](FaultyEnv& env) {
         StoreService(env);
         env.FailNth(FaultyEnv::Op::Open, 1);
       },
       kService.Args("DEL"), 1, "Delete unsuccessful.\n",
       "tarvenix: svcmgr.ini: cannot open" + Injected() + "\n"},
      {"ChangeBehindAnUnreadableJournal",
       [](FaultyEnv& env) {
         StoreService(env);
         // Long enough to hold a journal's header, so that it has to be read.
         env.SetContents("svcmgr.ini-journal", std::vector<uint8_t>(64, 'j'));
         env.FailNth(FaultyEnv::Op::Read, 1);
       },
       kService.Args("CHANGE"), 1, "Change unsuccessful.\n",
       "tarvenix: svcmgr.ini-journal: cannot read the journal of an unfinished change" +
           Injected() + "\n"},
      {"AddBehindAJournalHeldElsewhere",
       [](FaultyEnv& env) {
         StoreService(env);
         env.SetContents("svcmgr.ini-journal", std::vector<uint8_t>(64, 'j'));
         env.HoldElsewhere("svcmgr.ini-journal", true);
       },
       kOther.Args("ADD"), 1, "Add unsuccessful.\n",
       "tarvenix: svcmgr.ini-journal: the journal is held by another program for 5 seconds\n"},
      {"DeleteBehindAJournalThatCannotBeOpened",
       [](FaultyEnv& env) {
         StoreService(env);
         env.SetContents("svcmgr.ini-journal", std::vector<uint8_t>(64, 'j'));
         env.FailNth(FaultyEnv::Op::Open, 2);  // the store's, then the journal's
       },
       kService.Args("DEL"), 1, "Delete unsuccessful.\n",
       "tarvenix: svcmgr.ini-journal: cannot open the journal" + Injected() + "\n"},
      {"ChangeOfAStoreHeldElsewhere",
       [](FaultyEnv& env) {
         StoreService(env);
         env.HoldElsewhere("svcmgr.ini", true);
       },
       kService.Args("CHANGE"), 1, "Change unsuccessful.\n", held},
      {"MergeFromAFileOfAnotherProgram",
       [](FaultyEnv& env) {
         StoreService(env);
         env.SetContents("branch.ini", kText);
       },
       {"MERGE", "branch.ini"},
       1,
       "Bad INI files\n",
       "tarvenix: branch.ini: is not a store of this tool\n"},
      {"MergeIntoAStoreHeldElsewhere",
       [](FaultyEnv& env) {
         StoreService(env);
         env.SetContents("branch.ini", env.Contents("svcmgr.ini"));
         env.HoldElsewhere("svcmgr.ini", true);
       },
       {"MERGE", "branch.ini"},
       1,
       "Bad INI files\n",
       held},
      {"MergeWithoutASource",
       StoreService,
       {"MERGE"},
       1,
       "Bad INI files\n",
       "tarvenix: svcmgr.ini: no source file was named to merge from\n"},
      {"MergeWhoseWriteFails",
       [](FaultyEnv& env) {
         // The branch holds an entry that the store no longer has: the merge adds it.
         StoreService(env);
         env.SetContents("branch.ini", env.Contents("svcmgr.ini"));
         ASSERT_EQ(RunOn(env, kService.Args("DEL")).out, "Delete successful.\n");
         env.FailNth(FaultyEnv::Op::Write, 1);
       },
       {"MERGE", "branch.ini"},
       1,
       "Merge unsuccessful.\n",
       "tarvenix: svcmgr.ini: cannot write" + Injected() + "\n"},
      // A damaged store: the outcome line stays, the line on standard error says what is
      // wrong and names the companion's check.
      {"AddToAStoreCutShort",
       [](FaultyEnv& env) {
         StoreService(env);
         CutTheStore(env, "svcmgr.ini");
       },
       kOther.Args("ADD"), 1, "Add unsuccessful.\n",
       Damaged("svcmgr.ini", "a record reaches past the end of the file")},
      {"ChangeOfAStoreWhoseChainLoops",
       [](FaultyEnv& env) {
         env.SetContents("svcmgr.ini",
                         store_test::MakeImage(20, {{16, 260, {}}, {260, 16, {}}}, 504));
       },
       kService.Args("CHANGE"), 1, "Change unsuccessful.\n",
       Damaged("svcmgr.ini", "its index chain loops")},
      {"DeleteFromAStoreWhoseChainLeadsPastTheEnd",
       [](FaultyEnv& env) {
         env.SetContents("svcmgr.ini", store_test::MakeImage(20, {{16, 600, {}}}, 300));
       },
       kService.Args("DEL"), 1, "Delete unsuccessful.\n",
       Damaged("svcmgr.ini", "its index points past the end of the file")},
      {"AddToAStoreCutInsideItsFirstBlock",
       [](FaultyEnv& env) {
         std::vector<uint8_t> image = store_test::EmptyStoreImage();
         image.resize(100);
         env.SetContents("svcmgr.ini", image);
       },
       kService.Args("ADD"), 1, "Add unsuccessful.\n",
       Damaged("svcmgr.ini", "its header does not fit the file")},
      {"MergeFromASourceCutShort",
       [](FaultyEnv& env) {
         StoreService(env);
         env.SetContents("branch.ini", env.Contents("svcmgr.ini"));
         CutTheStore(env, "branch.ini");
       },
       {"MERGE", "branch.ini"},
       1,
       "Merge unsuccessful.\n",
       Damaged("branch.ini", "a record reaches past the end of the file")},
      // A DEL that finds no identical entry in a sound store is an answer, not a failure.
      {"DeleteOfAnEntryNotStored", StoreService, kOther.Args("DEL"), 1, "Delete unsuccessful.\n",
       ""},
      // Successes and the usage text write nothing to standard error.
      {"AddCreatingTheStore", [](FaultyEnv&) {}, kService.Args("ADD"), 1,
       "Service added sucessfully\n", ""},
      {"AddOfAStoredEntry", StoreService, kService.Args("ADD"), 1, "Service already exists\n", ""},
      {"DeleteOfAStoredEntry", StoreService, kService.Args("DEL"), 1, "Delete successful.\n", ""},
      {"Change", StoreService, kOther.Args("CHANGE"), 1, "Change successful.\n", ""},
      {"Merge",
       [](FaultyEnv& env) {
         StoreService(env);
         env.SetContents("branch.ini", env.Contents("svcmgr.ini"));
       },
       {"MERGE", "branch.ini"},
       0,
       "",
       ""},
      {"Usage",
       [](FaultyEnv&) {},
       {"ADD", "1"},
       1,
       "Wrong number of arguments for TARVENIX\n\nFormat is\nTARVENIX [ADD | DEL | CHANGE]\n"
       "         NumGatherArgs NumServiceArgs ServiceConnName\n"
       "         GatherCommandLine ServiceCommandLine \n"
       "         ServiceDLLName Attribs BitmapID TextID\n",
       ""},
  };
}

class FailureLineTest : public ::testing::TestWithParam<LineCase> {};

TEST_P(FailureLineTest, StandardErrorSaysWhyExactlyWhenStandardOutputReportsAFailure) {
  const LineCase& c = GetParam();
  FaultyEnv env;
  c.setUp(env);
  const Captured run = RunOn(env, c.args);
  EXPECT_EQ(run.status, c.status);
  EXPECT_EQ(run.out, c.out);
  EXPECT_EQ(run.err, c.err);
}

INSTANTIATE_TEST_SUITE_P(Commands, FailureLineTest, ::testing::ValuesIn(LineCases()),
                         [](const ::testing::TestParamInfo<LineCase>& param) {
                           return std::string(param.param.name);
                         });

// The built program: the system's own reason reaches standard error, the fixed line alone
// reaches standard output.
TEST_F(ToolTest, AStoreNameThatIsADirectoryFailsWithTheSystemsReasonOnStandardError) {
  ASSERT_TRUE(std::filesystem::create_directory(PathOf("svcmgr.ini")));
  testing::internal::CaptureStderr();
  const ToolRun run = RunTool(kService.Args("ADD"));
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, Lines({"Add unsuccessful."}));
  const std::string prefix = "tarvenix: svcmgr.ini: cannot open (";
  EXPECT_EQ(err.compare(0, prefix.size(), prefix), 0) << err;
  ASSERT_GT(err.size(), prefix.size() + 2) << err;
  EXPECT_EQ(err.substr(err.size() - 2), ")\n") << err;
  EXPECT_EQ(err.find('\n'), err.size() - 1) << err;
}

}  // namespace
}  // namespace tool_test

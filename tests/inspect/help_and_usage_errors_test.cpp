// The companion's command line: help, and every kind of mistake answered with one line on the
// error output and status 2 before any file is opened.
#include <gtest/gtest.h>

#include "tests/inspect/inspect_test_util.h"

namespace inspect_test {
namespace {

using support::FaultyEnv;

// Asking for help succeeds with 0, while an empty command line gets the same text but status 2, so
// a script that forgot its arguments still sees a failure. In each case the text goes to the
// normal output and the error output stays empty.
TEST(InspectCommandLine, HelpOnRequestAndWithoutArguments) {
  const struct {
    std::vector<std::string> args;
    int status;
  } cases[] = {{{"help"}, 0}, {{"--help"}, 0}, {{"-h"}, 0}, {{}, 2}};
  for (const auto& c : cases) {
    FaultyEnv env;
    const Result r = Inspect(env, c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, HelpText());
    EXPECT_EQ(r.err, "");
  }
  const std::string help = HelpText();
  // Only the synopsis of these commands and the heading are searched for, so other wording in the
  // help can change without touching this test.
  for (const char* word : {"list [--format table|tsv|json] [FILE]", "check [FILE]", "stat [FILE]",
                           "dump [FILE]", "load DUMPFILE NEWSTORE", "Exit status"}) {
    EXPECT_TRUE(Contains(help, word)) << word;
  }
}

TEST(InspectCommandLine, EveryHelpLineFitsAnEightyColumnTerminal) {
  const std::string help = HelpText();
  size_t start = 0;
  // Walks the text line by line: for "ab\ncd\n", start goes 0, 3, 6 and the loop ends at the size.
  while (start < help.size()) {
    const size_t end = help.find('\n', start);
    // Must stop the test, not just record a failure: with npos, start would wrap to 0 and the loop
    // would never end. It also requires the last line to end in a newline.
    ASSERT_NE(end, std::string::npos);
    // At most 79 characters pass, which leaves the last column of the terminal free.
    EXPECT_LT(end - start, 80u) << help.substr(start, end - start);
    start = end + 1;
  }
}

TEST(InspectCommandLine, VersionIsTheProjectsOwn) {
  FaultyEnv env;
  const Result r = Inspect(env, {"--version"});
  EXPECT_EQ(r.status, 0);
  // The version macro has to expand to a string literal, because it is joined to its neighbours at
  // compile time.
  EXPECT_EQ(r.out, "tarvenix-inspect " TARVENIX_PROJECT_VERSION
                   "\n"
                   "Copyright (C) 2026 The TARVENIX developers\n"
                   "License MIT: <https://opensource.org/licenses/MIT>\n"
                   "This is free software: you are free to change and redistribute it.\n"
                   "There is NO WARRANTY, to the extent permitted by law.\n");
  EXPECT_EQ(r.err, "");
  // An extra word after --version is a usage error, not ignored.
  EXPECT_EQ(Inspect(env, {"--version", "x"}).status, 2);
}

TEST(InspectCommandLine, MistakesAreUsageErrorsAndOpenNothing) {
  const struct {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"foo"}, "unknown command 'foo'"},
      {{"LIST"}, "unknown command 'LIST'"},
      {{"list", "--format"}, "--format needs a value: table, tsv or json"},
      {{"list", "--format", "xml"}, "unknown format 'xml': table, tsv or json"},
      {{"list", "--format="}, "unknown format '': table, tsv or json"},
      {{"list", "a.ini", "b.ini"}, "list: too many file names"},
      {{"check", "--format", "json"}, "check: unknown option '--format'"},
      {{"stat", "-v"}, "stat: unknown option '-v'"},
      {{"dump", "a.ini", "b.ini"}, "dump: too many file names"},
      {{"load", "in.dump"}, "load needs DUMPFILE and NEWSTORE"},
      {{"load", "a", "b", "c"}, "load: too many file names"},
      {{"load", "in.dump", "-"}, "load: NEWSTORE '-' names no file"},
      // Behind "--" an option is a file name, and counts as one.
      {{"list", "--", "--format", "tsv"}, "list: too many file names"},
      {{"check", "--", "a.ini", "--"}, "check: too many file names"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    // A fresh environment for each case, so the counters below belong to this one command.
    FaultyEnv env;
    const Result r = Inspect(env, c.args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    // For {"foo"} the whole line is "tarvenix-inspect: unknown command 'foo'; 'tarvenix-inspect
    // help' shows the usage".
    EXPECT_EQ(r.err,
              "tarvenix-inspect: " + c.message + "; 'tarvenix-inspect help' shows the usage\n");
    EXPECT_EQ(env.counters().opens, 0u);
    EXPECT_EQ(env.counters().creates, 0u);
  }
}

// "--" ends the options: every word behind it is a file name, however it begins, so that a
// file named like an option can be read.
TEST(InspectCommandLine, DoubleDashEndsTheOptions) {
  FaultyEnv env;
  env.SetContents("-v", StoreOf({{1, Entry("a")}}));
  env.SetContents("--format", StoreOf({{1, Entry("b")}}));
  const Result check = Inspect(env, {"check", "--", "-v"});
  EXPECT_EQ(check.status, 0);
  EXPECT_EQ(check.out, "-v: sound, 1 record in 1 block\n");
  EXPECT_EQ(check.err, "");
  const Result list = Inspect(env, {"list", "--format", "tsv", "--", "--format"});
  EXPECT_EQ(list.status, 0);
  // The row of "b" shows that the second --format was read as the file name, while the first still
  // chose TSV.
  EXPECT_TRUE(Contains(list.out, "\nb\tg\ts\tdll\t")) << list.out;
  const Result diff = Inspect(env, {"diff", "--format=json", "--", "-v", "--format"});
  // Status 1 reports a difference: "-v" is side A and holds "a", which "--format" lacks.
  EXPECT_EQ(diff.status, 1);
  EXPECT_TRUE(Contains(diff.out, "\"Change\": \"only-in-A\", \"ServiceConnName\": \"a\""))
      << diff.out;
  // A second "--" is a file name like any other word behind the first.
  const Result twice = Inspect(env, {"dump", "--", "--"});
  // Status 3, not 2: the word was accepted as a name, and no such file exists in env.
  EXPECT_EQ(twice.status, 3);
  EXPECT_EQ(twice.err, "tarvenix-inspect: --: does not exist\n");
  // Without "--" the same words are options.
  EXPECT_EQ(Inspect(env, {"check", "-v"}).status, 2);
}

TEST(InspectCommandLine, TheFileAndTheFormatMayComeInEitherOrder) {
  FaultyEnv env;
  env.SetContents("other.ini", StoreOf({{1, Entry("a")}}));
  const Result before = Inspect(env, {"list", "--format", "tsv", "other.ini"});
  const Result after = Inspect(env, {"list", "other.ini", "--format", "tsv"});
  // Checked before the comparison, so that two equally failed runs with empty output can't pass as
  // equal.
  EXPECT_EQ(before.status, 0);
  EXPECT_TRUE(Contains(before.out, "a\tg\ts\tdll\t"));
  EXPECT_EQ(after.out, before.out);
}

}  // namespace
}  // namespace inspect_test

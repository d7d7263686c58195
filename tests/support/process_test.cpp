// RunProcess against the echo_args helper: arguments arrive unchanged, output comes back byte for
// byte, and the working directory, standard input and exit status are as asked.
#include "tests/support/process.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/file_bytes.h"
#include "tests/support/temp_dir.h"

namespace {

#ifdef _WIN32
// Runs the echo_args helper through RunProcess and compares its output with exact strings. The
// helper is expected to end with status 7, which sets a real run apart from a failed start,
// reported as -1. Tests that need a directory make one first and remove it as their last step.
const std::string kLineEnd = "\r\n";  // the C runtime's text mode
#else
const std::string kLineEnd = "\n";
#endif

std::string EchoArgs() { return support::NativePath(ECHO_ARGS_PATH); }

TEST(RunProcessTest, TrickyArgumentsArriveUnchanged) {
  const std::vector<std::string> args = {
      "plain",         "",           "two words",      "say \"hi\"",      "C:\\dir\\",
      "back\\\"slash", "\\\\",       "tab\tin",        "trailing space ", "*",
      "%PATH%",        "semi;colon", "ends with \\\\",
  };
  std::string out;
  ASSERT_EQ(support::RunProcess(EchoArgs(), args, "", out), 7);
  std::string expected;
  // Each argument is expected on a line of its own, so an empty one still shows, as a bare line
  // end.
  for (const std::string& arg : args) expected += arg + kLineEnd;
  EXPECT_EQ(out, expected);
}

TEST(RunProcessTest, NoArgumentsPrintNothing) {
  // The old text must be gone afterwards: RunProcess clears the buffer before it starts the
  // program.
  std::string out = "stale";
  EXPECT_EQ(support::RunProcess(EchoArgs(), {}, "", out), 7);
  EXPECT_EQ(out, "");
}

TEST(RunProcessTest, StandardInputIsEmpty) {
  std::string out;
  EXPECT_EQ(support::RunProcess(EchoArgs(), {"--stdin"}, "", out), 7);
  EXPECT_EQ(out, "0" + kLineEnd);
}

// More output than a pipe holds must not stall the child before it ends.
TEST(RunProcessTest, LongOutputIsCollectedWhole) {
  std::string out;
  // ReadAll takes at most 4096 bytes at a time, so 300000 bytes need at least 74 reads.
  EXPECT_EQ(support::RunProcess(EchoArgs(), {"--bytes", "300000"}, "", out), 7);
  EXPECT_EQ(out, std::string(300000, 'x'));
}

TEST(RunProcessTest, TheProgramRunsInTheGivenDirectory) {
  std::string dir = support::MakeTempDir();
  ASSERT_FALSE(dir.empty());
  ASSERT_TRUE(support::WriteFileBytes(dir + "/here.txt", {'h', 'e', 'r', 'e'}));
  std::string out;
  // The relative name is found only if the child's working directory became dir.
  EXPECT_EQ(support::RunProcess(EchoArgs(), {"--cat", "here.txt"}, dir, out), 7);
  EXPECT_EQ(out, "here");
  support::RemoveTree(dir);
}

TEST(RunProcessTest, AProgramThatCannotStartGivesMinusOne) {
  std::string dir = support::MakeTempDir();
  ASSERT_FALSE(dir.empty());
  std::string out;
  // On POSIX the fork succeeds in both cases and then execv or chdir fails; the errno sent through
  // the startError pipe is what makes the result -1 instead of the child's exit status 127.
  EXPECT_EQ(support::RunProcess(dir + "/no-such-program.exe", {}, "", out), -1);
  EXPECT_EQ(support::RunProcess(EchoArgs(), {}, dir + "/no-such-dir", out), -1);
  support::RemoveTree(dir);
}

TEST(NativePathTest, OnlyUnixAbsolutePathsChangeAndOnlyOnWindows) {
  EXPECT_EQ(support::NativePath("relative/x"), "relative/x");
  EXPECT_EQ(support::NativePath(""), "");
#ifdef _WIN32
  EXPECT_EQ(support::NativePath("/a/b c/d.exe"), "Z:\\a\\b c\\d.exe");
  EXPECT_EQ(support::NativePath("C:\\x"), "C:\\x");
#else
  EXPECT_EQ(support::NativePath("/a/b c/d.exe"), "/a/b c/d.exe");
#endif
}

}  // namespace

// The quoting of Windows command-line arguments, checked against the C runtime's splitting rules.
#include <gtest/gtest.h>

#include "tests/support/command_line.h"

namespace {

TEST(CommandLineTest, QuoteArgumentFollowsTheCRuntimeRules) {
  struct Case {
    const char* arg;
    const char* quoted;
  } cases[] = {
      {"plain", "plain"},
      {"", "\"\""},
      {"two words", "\"two words\""},
      {"tab\there", "\"tab\there\""},
      {"say \"hi\"", "\"say \\\"hi\\\"\""},
      {"a\"b", "\"a\\\"b\""},
      {"C:\\dir\\file", "C:\\dir\\file"},          // backslashes alone stay as they are
      {"C:\\my dir\\", "\"C:\\my dir\\\\\""},      // before the closing quote they double
      {"back\\\"quote", "\"back\\\\\\\"quote\""},  // \" becomes \\\"
      {"\\\\", "\\\\"},
      {"\\\\ x\\\\", "\"\\\\ x\\\\\\\\\""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(support::QuoteArgument(c.arg), c.quoted) << "argument: " << c.arg;
  }
}

TEST(CommandLineTest, BuildCommandLineQuotesTheProgramAndSeparatesArguments) {
  EXPECT_EQ(support::BuildCommandLine("C:\\x y\\p.exe", {}), "\"C:\\x y\\p.exe\"");
  EXPECT_EQ(support::BuildCommandLine("p.exe", {"a", "", "b c"}), "\"p.exe\" a \"\" \"b c\"");
}

}  // namespace

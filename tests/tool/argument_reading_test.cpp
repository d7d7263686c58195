// Reading the command line: numbers as atol reads them but clamped to 32 bits, the joining of a
// command line's words and command word matching.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tool/command_line.h"

namespace {

// Runs tables of inputs through the command line's parsing helpers and compares each result with
// the expected one. A failed row prints its input, or its word count for the joining cases, so it
// can be found in the table.
struct NumberCase {
  const char* text;
  int32_t value;
};

TEST(ParseNumber, ReadsLikeAtolAndClampsToThirtyTwoBits) {
  // Reading stops at the first character that does not fit, so "0x10" gives 0 and "- 5" gives 0
  // because no digit follows the sign. Clamping is not truncation: 4294967297 is 2^32 + 1 and
  // would become 1 if only its low 32 bits were kept. The last row shows that the value counts and
  // not the number of digits.
  const NumberCase cases[] = {
      {"0", 0},
      {"42", 42},
      {"-42", -42},
      {"+42", 42},
      {"007", 7},
      {" \t\n\v\f\r7", 7},
      {"12abc", 12},
      {"1 2", 1},
      {"0x10", 0},
      {"abc", 0},
      {"", 0},
      {"-", 0},
      {"+", 0},
      {"--1", 0},
      {"- 5", 0},
      {"2147483647", 2147483647},
      {"2147483648", 2147483647},
      {"4294967297", 2147483647},
      {"99999999999999999999999", 2147483647},
      {"-2147483648", INT32_MIN},
      {"-2147483649", INT32_MIN},
      {"-99999999999999999999999", INT32_MIN},
      {"00000000000000000000000012", 12},
  };
  for (const NumberCase& c : cases) {
    EXPECT_EQ(ParseNumber(c.text), c.value) << '"' << c.text << '"';
  }
}

TEST(JoinWords, OneSpaceBetweenWordsAndNoneAtTheEnd) {
  struct JoinCase {
    std::vector<std::string> words;
    std::string line;
  };
  // The separator depends on a word's position, not its content, so an empty word still gets its
  // space: "a" and "" give "a ".
  const JoinCase cases[] = {
      {{}, ""},
      {{"gw.exe"}, "gw.exe"},
      {{"gw.exe", "-p", "5"}, "gw.exe -p 5"},
      {{"two words", "x"}, "two words x"},
      {{"a", ""}, "a "},
      {{"", "b"}, " b"},
  };
  for (const JoinCase& c : cases) {
    std::vector<char*> words;
    // JoinWords takes an argv-like array of char pointers; these point into c.words, which must
    // stay unchanged until the call returns.
    for (const std::string& word : c.words) words.push_back(const_cast<char*>(word.c_str()));
    EXPECT_EQ(JoinWords(words.data(), static_cast<uint32_t>(words.size())), c.line)
        << "from " << c.words.size() << " words";
  }
}

TEST(EqualsIgnoringCase, MatchesWholeWordsFoldingOnlyLetters) {
  EXPECT_TRUE(EqualsIgnoringCase("MERGE", "MERGE"));
  EXPECT_TRUE(EqualsIgnoringCase("merge", "MERGE"));
  EXPECT_TRUE(EqualsIgnoringCase("mErGe", "MERGE"));
  EXPECT_FALSE(EqualsIgnoringCase("MERGES", "MERGE"));
  EXPECT_FALSE(EqualsIgnoringCase("MERG", "MERGE"));
  EXPECT_FALSE(EqualsIgnoringCase("MERGE ", "MERGE"));
  EXPECT_FALSE(EqualsIgnoringCase("", "MERGE"));
  // '{' and '[' differ only in the bit that separates the cases of letters.
  EXPECT_FALSE(EqualsIgnoringCase("{", "["));
}

TEST(StartsWithCommand, TheFirstThreeLettersDecideInAnyCase) {
  struct WordCase {
    const char* word;
    const char* prefix;
    bool selects;
  };
  // Only the first three characters matter, so "Addition" selects ADD, while "AD" ends too early
  // and "ad d" has a space in third place. The prefixes are given in upper case throughout.
  const WordCase cases[] = {
      {"ADD", "ADD", true},    {"add", "ADD", true},  {"Addition", "ADD", true},
      {"ADDX", "ADD", true},   {"aDd", "ADD", true},  {"AD", "ADD", false},
      {"A", "ADD", false},     {"", "ADD", false},    {"xADD", "ADD", false},
      {"ad d", "ADD", false},  {"DEL", "DEL", true},  {"delete", "DEL", true},
      {"change", "CHA", true}, {"CHA", "CHA", true},  {"CH", "CHA", false},
      {"ADD", "DEL", false},   {"{DD", "[DD", false},
  };
  for (const WordCase& c : cases) {
    EXPECT_EQ(StartsWithCommand(c.word, c.prefix), c.selects) << c.word << " / " << c.prefix;
  }
}

}  // namespace

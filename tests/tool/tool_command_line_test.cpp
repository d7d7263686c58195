// The built program's command line from the outside: the usage text, the argument counts, the
// choice of the command by its word, numbers and the values that do not fit their fields.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "tests/tool/tool_run.h"

namespace tool_test {
namespace {

using store_test::EmptyStoreImage;

// Runs the tool with chosen words and checks two things: the text it prints and the bytes it
// leaves in the store file. A line of words goes through RunTool or ExpectEdit, MainStore then
// reads the file back, and RecordsOf splits it into records that are compared with the entry built
// by Service. The store is read after the run under test, because even a refused line creates it.
// Larger groups of lines are tables of cases whose label or word also becomes the test's name.
TEST_F(ToolTest, NoArgumentsCreateTheEmptyStoreAndPrintTheUsageText) {
  const ToolRun run = RunTool({});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, UsageText());
  const Bytes file = MainStore();
  // Has to stop the test on a mismatch: the slice of 16 bytes below would run past the end of a
  // shorter file.
  ASSERT_EQ(file.size(), 260u);
  const Bytes header = {0x50, 0x78, 0x4C, 0x64, 0x11, 0x89, 0x34, 0xFE,
                        0x14, 0x00, 0x00, 0x00, 0x10, 0x00, 0x00, 0x00};
  EXPECT_EQ(Bytes(file.begin(), file.begin() + 16), header);
  EXPECT_EQ(file, EmptyStoreImage());
}

// Written out byte by byte: scripts compare it line for line, trailing space included.
TEST_F(ToolTest, TheUsageTextIsSevenExactLines) {
  // The text is spelled out here and not taken from UsageText(), because other tests compare
  // against that helper and would not notice an error in it.
  const std::string nl = kLineEnd;
  const std::string expected = "Wrong number of arguments for TARVENIX" + nl + nl + "Format is" +
                               nl + "TARVENIX [ADD | DEL | CHANGE]" + nl +
                               "         NumGatherArgs NumServiceArgs ServiceConnName" + nl +
                               "         GatherCommandLine ServiceCommandLine " + nl +
                               "         ServiceDLLName Attribs BitmapID TextID" + nl;
  // A single unknown word gives the same text as no words at all.
  EXPECT_EQ(RunTool({"FOO"}).out, expected);
}

// Shared by the lines that print the usage text and those that end without a word. The label
// becomes part of the test's name, so it must be unique within its table and made of letters and
// digits.
struct LineCase {
  const char* label;
  // The words behind the program's name; the tool's own argument count is one higher.
  std::vector<std::string> args;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const LineCase& c, std::ostream* out) { *out << c.label; }

class MalformedLine : public ToolTest, public ::testing::WithParamInterface<LineCase> {};

// Every malformed line still opens (here: creates) the store first, and stores nothing.
TEST_P(MalformedLine, PrintsTheUsageTextWithStatusOne) {
  ExpectEdit(GetParam().args, UsageText());
  EXPECT_EQ(MainStore(), EmptyStoreImage());
}

// A well-formed line has G + S + 9 arguments, the program's name included: with counts 1 and 1
// that is 11, or ten words here. OneWordFewer gives 10 and OneWordMore 12. The lines with an
// unknown command word do have 11, so it is the word alone that refuses them.
INSTANTIATE_TEST_SUITE_P(
    Lines, MalformedLine,
    ::testing::Values(
        LineCase{"CommandWordAlone", {"ADD"}}, LineCase{"OnlyTheGatherCount", {"ADD", "1"}},
        LineCase{"OnlyTheCounts", {"ADD", "1", "1"}},
        LineCase{"OneWordFewer", {"ADD", "1", "1", "name", "g", "s", "dll", "1", "2"}},
        LineCase{"OneWordMore", {"ADD", "1", "1", "name", "g", "s", "dll", "1", "2", "3", "4"}},
        LineCase{"GatherCountZero", {"ADD", "0", "1", "name", "g", "s", "dll", "1", "2", "3"}},
        LineCase{"GatherCountNotANumber",
                 {"ADD", "x", "1", "name", "g", "s", "dll", "1", "2", "3"}},
        LineCase{"ServiceCountZero", {"ADD", "1", "0", "name", "g", "s", "dll", "1", "2", "3"}},
        // -1 + 3 + 9 and 3 + -1 + 9 both equal the count of these lines.
        LineCase{"NegativeGatherCount",
                 {"ADD", "-1", "3", "name", "s1", "s2", "dll", "1", "2", "3"}},
        LineCase{"NegativeServiceCount",
                 {"ADD", "3", "-1", "name", "g1", "g2", "dll", "1", "2", "3"}},
        LineCase{"UnknownCommandWord", {"FOO", "1", "1", "name", "g", "s", "dll", "1", "2", "3"}},
        LineCase{"TwoLettersSelectNothing",
                 {"AD", "1", "1", "name", "g", "s", "dll", "1", "2", "3"}},
        LineCase{"EmptyCommandWord", {"", "1", "1", "name", "g", "s", "dll", "1", "2", "3"}},
        LineCase{"MergeIsMatchedAsAWholeWord",
                 {"MERGES", "1", "1", "name", "g", "s", "dll", "1", "2", "3"}}),
    [](const ::testing::TestParamInfo<LineCase>& instance) { return instance.param.label; });

class OverflowingCounts : public ToolTest, public ::testing::WithParamInterface<LineCase> {};

// G + S + 9 wraps to the argument count, so the count tests pass, but there are not G words:
// the run ends without a word rather than reading past the command line.
TEST_P(OverflowingCounts, EndSilentlyWithStatusOne) {
  // Empty output is what sets these lines apart from the malformed ones, which print the usage
  // text with the same status.
  ExpectEdit(GetParam().args, "");
  EXPECT_EQ(MainStore(), EmptyStoreImage());
}

// 2147483647 + 2147483647 wraps to -2 in 32 bits, and -2 + 9 = 7 is the count of these six words
// plus the program's name. The second case reaches the same sum only if both counts are clamped:
// 4294967296 cut to its low 32 bits would be 0, and a zero count prints the usage text instead.
INSTANTIATE_TEST_SUITE_P(
    Lines, OverflowingCounts,
    ::testing::Values(LineCase{"LargestCounts", {"ADD", "2147483647", "2147483647", "a", "b", "c"}},
                      LineCase{"ClampedCounts",
                               {"ADD", "99999999999", "4294967296", "a", "b", "c"}}),
    [](const ::testing::TestParamInfo<LineCase>& instance) { return instance.param.label; });

struct WordCase {
  // Also used as the test's name, so it can hold letters and digits only.
  const char* word;
  const char* outcome;  // the one line printed on a new, empty store
  size_t records;       // records stored afterwards
};

void PrintTo(const WordCase& c, std::ostream* out) { *out << c.word; }

class CommandWord : public ToolTest, public ::testing::WithParamInterface<WordCase> {};

TEST_P(CommandWord, SelectsByItsFirstThreeLettersInAnyCase) {
  const WordCase& c = GetParam();
  // Each word gets the same valid line, so a different outcome can come only from the word.
  ExpectEdit({c.word, "1", "1", "name", "g", "s", "dll", "1", "2", "3"}, Lines({c.outcome}));
  const std::vector<Record> records = RecordsOf(MainStore());
  ASSERT_EQ(records.size(), c.records);
  // The DEL cases leave no record to look at. For the others the entry is the same however the
  // word was spelled, since the word is not stored.
  if (c.records) {
    EXPECT_EQ(records[0].data, (Service{"name", {"g"}, {"s"}, "dll", 1, 2, 3}.Entry()));
  }
}

// On an empty store DEL finds nothing to delete, while CHANGE finds no entry of that name and adds
// one, hence one record after it.
INSTANTIATE_TEST_SUITE_P(Words, CommandWord,
                         ::testing::Values(WordCase{"ADD", "Service added sucessfully", 1},
                                           WordCase{"add", "Service added sucessfully", 1},
                                           WordCase{"Addition", "Service added sucessfully", 1},
                                           WordCase{"ADDX", "Service added sucessfully", 1},
                                           WordCase{"DEL", "Delete unsuccessful.", 0},
                                           WordCase{"del", "Delete unsuccessful.", 0},
                                           WordCase{"delete", "Delete unsuccessful.", 0},
                                           WordCase{"CHANGE", "Change successful.", 1},
                                           WordCase{"change", "Change successful.", 1},
                                           WordCase{"CHA", "Change successful.", 1}),
                         [](const ::testing::TestParamInfo<WordCase>& instance) {
                           return std::string(instance.param.word);
                         });

// Leading blanks and a sign are accepted, reading stops at the first character that is no digit,
// and text without digits gives 0. So " 1" and "1abc" are both 1, "+7" is 7, "x" is 0 and "-12z"
// is -12. A 0 is fine for BitmapID, though as a count it would be refused.
TEST_F(ToolTest, CountsAndNumbersAreReadAsAtolReadsThem) {
  ExpectEdit({"ADD", " 1", "1abc", "name", "g", "s", "dll", "+7", "x", "-12z"},
             Lines({"Service added sucessfully"}));
  const std::vector<Record> records = RecordsOf(MainStore());
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].data, (Service{"name", {"g"}, {"s"}, "dll", 7, 0, -12}.Entry()));
}

TEST_F(ToolTest, NumbersOutsideThirtyTwoBitsAreClamped) {
  // Each value is outside the range, the first two by just one. Cut to 32 bits instead, 2147483648
  // would turn into -2147483648 and change its sign.
  ExpectEdit({"ADD", "1", "1", "name", "g", "s", "dll", "2147483648", "-2147483649", "99999999999"},
             Lines({"Service added sucessfully"}));
  const std::vector<Record> records = RecordsOf(MainStore());
  ASSERT_EQ(records.size(), 1u);
  const Bytes& entry = records[0].data;
  // Guards the slice from byte 173 below: the five numbers take the last 20 of the 193 bytes.
  ASSERT_EQ(entry.size(), 193u);
  // Low byte first. The line has three numbers but the entry five: the TextID value fills both
  // extra fields as well.
  const Bytes expected = {0xFF, 0xFF, 0xFF, 0x7F,   // Attribs 2147483647
                          0x00, 0x00, 0x00, 0x80,   // BitmapID -2147483648
                          0xFF, 0xFF, 0xFF, 0x7F,   // TextID
                          0xFF, 0xFF, 0xFF, 0x7F,   // ExtraID1
                          0xFF, 0xFF, 0xFF, 0x7F};  // ExtraID2
  EXPECT_EQ(Bytes(entry.begin() + 173, entry.end()), expected);
}

TEST_F(ToolTest, ValuesThatFillTheirFieldsExactlyAreStored) {
  // The joining space counts towards the limit: the gather words make 14 + 1 + 14 = 29 characters,
  // as long as the name and the service line. The DLL name has its full 14.
  const Service full{std::string(29, 'n'),
                     {std::string(14, 'g'), std::string(14, 'h')},
                     {std::string(29, 's')},
                     std::string(14, 'd'),
                     1,
                     2,
                     3};
  Add(full);
  const std::vector<Record> records = RecordsOf(MainStore());
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].data, full.Entry());
}

struct LongCase {
  const char* label;
  // The command word handed to Args, so one table can cover ADD, CHANGE and DEL.
  std::string command;
  Service service;
  const char* message;
};

void PrintTo(const LongCase& c, std::ostream* out) { *out << c.label; }

class TooLongValue : public ToolTest, public ::testing::WithParamInterface<LongCase> {};

// The stored entry is the one each refused command would otherwise find, replace or duplicate.
const Service kStored{std::string(29, 'n'), {"g"}, {"s"}, std::string(14, 'd'), 1, 2, 3};

TEST_P(TooLongValue, IsRefusedWithOneLineAndChangesNothing) {
  const LongCase& c = GetParam();
  Add(kStored);
  // Opening the store can rewrite the file by compacting it. Doing that before the snapshot leaves
  // the refused command as the only possible cause of a difference.
  Compact();
  const Bytes before = MainStore();
  ExpectEdit(c.service.Args(c.command), Lines({c.message}));
  EXPECT_EQ(MainStore(), before);
}

// Works on a copy, so kStored stays as it is for the other cases. The parameter is a plain
// function pointer, so the lambdas passed in must not capture anything.
Service With(void (*change)(Service&)) {
  Service service = kStored;
  change(service);
  return service;
}

INSTANTIATE_TEST_SUITE_P(
    Fields, TooLongValue,
    ::testing::Values(
        LongCase{"ConnName", "ADD", With([](Service& s) { s.name = std::string(30, 'x'); }),
                 "ServiceConnName is too long: at most 29 characters."},
        LongCase{"GatherLineOfTwoWords", "ADD", With([](Service& s) {
                   // Neither word is too long alone; joined they make 14 + 1 + 15 = 30 characters,
                   // one over the limit.
                   s.gather = {std::string(14, 'g'), std::string(15, 'h')};
                 }),
                 "GatherCommandLine is too long: at most 29 characters."},
        LongCase{"ServiceLine", "ADD", With([](Service& s) { s.service = {std::string(30, 's')}; }),
                 "ServiceCommandLine is too long: at most 29 characters."},
        LongCase{"DLLName", "ADD", With([](Service& s) { s.dll += "d"; }),
                 "ServiceDLLName is too long: at most 14 characters."},
        LongCase{"OnlyTheFirstOfTwoIsNamed", "ADD", With([](Service& s) {
                   // Both fields are too long, but a single line is expected, and it names the
                   // connection name.
                   s.name = std::string(30, 'x');
                   s.dll = std::string(15, 'd');
                 }),
                 "ServiceConnName is too long: at most 29 characters."},
        // Cut to 29 characters this name would replace the stored entry.
        LongCase{"ChangeOfANameThatWouldBeCut", "CHANGE", With([](Service& s) {
                   // Thirty characters whose first 29 are the stored name. The different text
                   // number would make a wrongly replaced entry show up in the file comparison.
                   s.name += "x";
                   s.text = 9;
                 }),
                 "ServiceConnName is too long: at most 29 characters."},
        LongCase{"DeleteOfAnEntryThatWouldBeCut", "DEL", With([](Service& s) { s.dll += "d"; }),
                 "ServiceDLLName is too long: at most 14 characters."}),
    [](const ::testing::TestParamInfo<LongCase>& instance) { return instance.param.label; });

}  // namespace
}  // namespace tool_test

// The 193-byte service entry, checked against byte offsets written out by hand (not the
// header's constants), and the reading of a connection name back out of stored bytes.
#include "service/service_entry.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Build(const char* name, const char* gather, const char* service, const char* dll,
            int32_t g = 1, int32_t s = 1, int32_t attribs = 1, int32_t bitmap = 2, int32_t text = 3,
            int32_t extra1 = 3, int32_t extra2 = 3) {
  Bytes entry(193, 0xEE);
  BuildServiceEntry(entry.data(), g, s, name, gather, service, dll, attribs, bitmap, text, extra1,
                    extra2);
  return entry;
}

// size bytes from offset, to compare with a literal that may hold NULs.
std::string FieldAt(const Bytes& entry, size_t offset, size_t size) {
  return std::string(reinterpret_cast<const char*>(entry.data()) + offset, size);
}

// text padded with zeros to a field of size bytes.
std::string Padded(const std::string& text, size_t size) {
  return text + std::string(size - text.size(), '\0');
}

void Put(Bytes& bytes, size_t offset, const std::string& text) {
  std::memcpy(bytes.data() + offset, text.data(), text.size());
}

void PutU32(Bytes& bytes, size_t offset, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

TEST(BuildServiceEntry, LaysOutEveryFieldWithoutGaps) {
  const Bytes entry = Build("conn", "gw.exe -p 5", "svc.exe", "svc.dll", 3, 1, 0x11223344, -2, 0x7F,
                            0x01020304, 0x0A0B0C0D);
  Bytes expected(193, 0);
  PutU32(expected, 0, 3);
  PutU32(expected, 4, 1);
  Put(expected, 8, "conn");
  Put(expected, 38, std::string("gw.exe\0-p 5", 11));
  Put(expected, 68, "-p 5");
  Put(expected, 98, "svc.exe");
  Put(expected, 158, "svc.dll");
  PutU32(expected, 173, 0x11223344);
  PutU32(expected, 177, 0xFFFFFFFE);
  PutU32(expected, 181, 0x7F);
  PutU32(expected, 185, 0x01020304);
  PutU32(expected, 189, 0x0A0B0C0D);
  EXPECT_EQ(entry, expected);
  // The odd offsets hold the integers little-endian, low byte first.
  EXPECT_EQ(FieldAt(entry, 173, 4), "\x44\x33\x22\x11");
}

TEST(BuildServiceEntry, AttribsOfMinusOneIsFourFFBytes) {
  const Bytes entry = Build("n", "g", "s", "d", 1, 1, -1);
  EXPECT_EQ(FieldAt(entry, 173, 4), "\xFF\xFF\xFF\xFF");
  EXPECT_EQ(FieldAt(entry, 177, 4), std::string("\x02\0\0\0", 4));
}

TEST(BuildServiceEntry, EqualValuesGiveEqualBytesWhateverTheBufferHeld) {
  Bytes first(193, 0x00);
  Bytes second(193, 0xFF);
  BuildServiceEntry(first.data(), 2, 1, "n", "a b", "s", "d", 1, 2, 3, 3, 3);
  BuildServiceEntry(second.data(), 2, 1, "n", "a b", "s", "d", 1, 2, 3, 3, 3);
  EXPECT_EQ(first, second);
}

// How one command line lands in its program field and its arguments field.
struct SplitCase {
  const char* label;
  const char* line;
  std::string program;    // the program field's bytes, before its zero padding
  std::string arguments;  // the arguments field's bytes, before its zero padding
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const SplitCase& c, std::ostream* out) { *out << c.label; }

class CommandLineSplit : public ::testing::TestWithParam<SplitCase> {};

TEST_P(CommandLineSplit, GatherAndServiceLinesSplitAtTheFirstSpace) {
  const SplitCase& c = GetParam();
  const Bytes asGather = Build("n", c.line, "svc", "d");
  EXPECT_EQ(FieldAt(asGather, 38, 30), Padded(c.program, 30));
  EXPECT_EQ(FieldAt(asGather, 68, 30), Padded(c.arguments, 30));
  EXPECT_EQ(FieldAt(asGather, 98, 30), Padded("svc", 30));
  EXPECT_EQ(FieldAt(asGather, 128, 30), Padded("", 30));

  const Bytes asService = Build("n", "gat", c.line, "d");
  EXPECT_EQ(FieldAt(asService, 38, 30), Padded("gat", 30));
  EXPECT_EQ(FieldAt(asService, 68, 30), Padded("", 30));
  EXPECT_EQ(FieldAt(asService, 98, 30), Padded(c.program, 30));
  EXPECT_EQ(FieldAt(asService, 128, 30), Padded(c.arguments, 30));
  EXPECT_EQ(FieldAt(asService, 158, 15), Padded("d", 15));
}

INSTANTIATE_TEST_SUITE_P(
    Lines, CommandLineSplit,
    ::testing::Values(
        SplitCase{"NoSpace", "gw.exe", "gw.exe", ""},
        SplitCase{"ArgumentsStayBehindTheProgramsNul", "gw.exe -p 5",
                  std::string("gw.exe\0-p 5", 11), "-p 5"},
        SplitCase{"LeadingSpaceGivesAnEmptyProgram", " gw.exe -p", std::string("\0gw.exe -p", 10),
                  "gw.exe -p"},
        SplitCase{"OnlyTheFirstOfTwoSpacesSplits", "a  b", std::string("a\0 b", 4), " b"},
        SplitCase{"TrailingSpaceGivesEmptyArguments", "x ", std::string("x\0", 2), ""},
        SplitCase{"EmptyLine", "", "", ""},
        SplitCase{"TwentyNineCharactersFit", "abcdefghij klmnopqrstuvwxyz12",
                  std::string("abcdefghij\0klmnopqrstuvwxyz12", 29), "klmnopqrstuvwxyz12"}),
    [](const ::testing::TestParamInfo<SplitCase>& instance) { return instance.param.label; });

TEST(BuildServiceEntry, LongestValuesEndWithTheLastByteOfTheirField) {
  const std::string name(29, 'n');
  const std::string line(29, 'g');
  const std::string dll(14, 'd');
  const Bytes entry = Build(name.c_str(), line.c_str(), line.c_str(), dll.c_str());
  EXPECT_EQ(FieldAt(entry, 8, 30), name + '\0');
  EXPECT_EQ(FieldAt(entry, 38, 30), line + '\0');
  EXPECT_EQ(FieldAt(entry, 68, 30), Padded("", 30));
  EXPECT_EQ(FieldAt(entry, 98, 30), line + '\0');
  EXPECT_EQ(FieldAt(entry, 158, 15), dll + '\0');
  EXPECT_EQ(FieldAt(entry, 173, 4), std::string("\x01\0\0\0", 4));
}

// The command line refuses such values first; the builder itself must still keep every text
// inside its field and write nothing past the entry.
TEST(BuildServiceEntry, OverlongValuesStayInsideTheirFieldsAndTheEntry) {
  Bytes buffer(400, 0xAA);
  const std::string name(40, 'n');
  const std::string line = std::string(20, 'p') + " " + std::string(30, 'a');
  const std::string dll(40, 'd');
  BuildServiceEntry(buffer.data(), 1, 1, name.c_str(), line.c_str(), line.c_str(), dll.c_str(), 7,
                    8, 9, 9, 9);
  const Bytes entry(buffer.begin(), buffer.begin() + 193);
  EXPECT_EQ(FieldAt(entry, 8, 30), std::string(29, 'n') + '\0');
  EXPECT_EQ(FieldAt(entry, 38, 21), std::string(20, 'p') + '\0');
  EXPECT_EQ(FieldAt(entry, 68, 9), std::string(8, 'a') + '\0');
  EXPECT_EQ(FieldAt(entry, 158, 15), std::string(14, 'd') + '\0');
  EXPECT_EQ(FieldAt(entry, 173, 4), std::string("\x07\0\0\0", 4));
  EXPECT_EQ(Bytes(buffer.begin() + 193, buffer.end()), Bytes(400 - 193, 0xAA));
}

// Stored bytes: a record of `size` bytes read into a larger buffer whose tail holds `stale`
// bytes from an earlier read, which must never count.
struct NameCase {
  const char* label;
  std::string stored;  // the bytes really read
  std::string stale;   // what the buffer holds behind them
  const char* name;    // the connection name asked for
  bool same;
};

void PrintTo(const NameCase& c, std::ostream* out) { *out << c.label; }

class StoredName : public ::testing::TestWithParam<NameCase> {};

// Whether the records' connection names are equal, the way the commands compare them: b's name
// found once, then a's checked against it.
bool SameConnName(const uint8_t* a, size_t aSize, const uint8_t* b, size_t bSize) {
  const uint8_t* name = nullptr;
  size_t length = 0;
  return StoredConnName(b, bSize, name, length) && HasConnName(a, aSize, name, length);
}

TEST_P(StoredName, ComparesOnlyTheBytesThatWereRead) {
  const NameCase& c = GetParam();
  Bytes buffer(c.stored.begin(), c.stored.end());
  buffer.insert(buffer.end(), c.stale.begin(), c.stale.end());
  const Bytes entry = Build(c.name, "g", "s", "d");
  EXPECT_EQ(SameConnName(buffer.data(), c.stored.size(), entry.data(), entry.size()), c.same);
  EXPECT_EQ(SameConnName(entry.data(), entry.size(), buffer.data(), c.stored.size()), c.same);
}

const std::string kHead = std::string(8, '\x01');

INSTANTIATE_TEST_SUITE_P(
    Records, StoredName,
    ::testing::Values(
        NameCase{"EqualNames", kHead + std::string("svc\0tail", 8), "", "svc", true},
        NameCase{"LetterCaseCounts", kHead + std::string("SVC\0", 4), "", "svc", false},
        NameCase{"APrefixIsNotTheName", kHead + std::string("svc\0", 4), "", "svcx", false},
        NameCase{"NoBlanksAreTrimmed", kHead + std::string("svc \0", 5), "", "svc", false},
        NameCase{"EightBytesHoldNoName", kHead, std::string(20, '\0'), "", false},
        NameCase{"NineBytesHoldAnEmptyName", kHead + std::string(1, '\0'), "", "", true},
        NameCase{"ANameCutByTheRecordsEnd", kHead + "abcd", "", "abcd", true},
        NameCase{"StaleBytesDoNotLengthenAName", kHead + "abcd", std::string("ef\0", 3), "abcdef",
                 false}),
    [](const ::testing::TestParamInfo<NameCase>& instance) { return instance.param.label; });

TEST(StoredConnName, IsTheTextFromOffsetEightToItsNul) {
  const Bytes entry = Build("conn", "g", "s", "d");
  const uint8_t* name = nullptr;
  size_t length = 0;
  ASSERT_TRUE(StoredConnName(entry.data(), entry.size(), name, length));
  EXPECT_EQ(name, entry.data() + 8);
  EXPECT_EQ(length, 4u);
  EXPECT_FALSE(StoredConnName(entry.data(), 8, name, length));
  ASSERT_TRUE(StoredConnName(entry.data(), 10, name, length));
  EXPECT_EQ(length, 2u);
}

}  // namespace

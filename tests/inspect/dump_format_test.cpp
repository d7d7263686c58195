// The dump text: the exact lines that are written, both line ends read back, and each way a
// dump can be malformed refused with the line it lies in.
#include "inspect/dump_format.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<uint8_t> Text(const std::string& text) { return {text.begin(), text.end()}; }

const std::string kHeader0 = "TARVENIX-DUMP 1 entries-per-block 20 records 0\n";
// The count must agree with the record lines put behind it. Cases about a bad record line
// therefore add two lines, so that the count is not what gets them refused.
const std::string kHeader2 = "TARVENIX-DUMP 1 entries-per-block 20 records 2\n";

TEST(DumpFormat, LinesAreWrittenExactly) {
  EXPECT_EQ(DumpHeaderLine(20, 2), kHeader2);
  const uint8_t bytes[] = {0x00, 0xAB, 0x7F};
  EXPECT_EQ(DumpRecordLine(0x1234, bytes, 3), "0x00001234 3 00AB7F\n");
  // With length 0 the line ends right after the number, without a trailing space, and the bytes
  // passed in are not written. 0xFFFFFFFE is the highest id a dump can carry, as 0xFFFFFFFF is
  // refused below.
  EXPECT_EQ(DumpRecordLine(0xFFFFFFFEu, bytes, 0), "0xFFFFFFFE 0\n");
}

TEST(DumpFormat, ReadsWhatIsWrittenWithEitherLineEndAndHexCase) {
  for (const char* end : {"\n", "\r\n"}) {
    // The first record mixes lower and upper case hex digits, in its bytes as well as across the
    // two records' line ends, though DumpRecordLine writes upper case only.
    const std::string text = std::string("TARVENIX-DUMP 1 entries-per-block 10 records 2") + end +
                             "0x0000ABCD 3 00ab7F" + end + "0x00000001 0" + end;
    Dump dump;
    std::string error;
    ASSERT_TRUE(ParseDump(Text(text), dump, error)) << error;
    EXPECT_EQ(dump.entriesPerBlock, 10u);
    // An ASSERT, because the lines below index both records and must not run when there are fewer.
    ASSERT_EQ(dump.records.size(), 2u);
    EXPECT_EQ(dump.records[0].id, 0xABCDu);
    EXPECT_EQ(dump.records[0].bytes, (std::vector<uint8_t>{0x00, 0xAB, 0x7F}));
    EXPECT_EQ(dump.records[1].id, 1u);
    EXPECT_TRUE(dump.records[1].bytes.empty());
  }
  // A header announcing no records is a complete dump by itself.
  Dump empty;
  std::string error;
  EXPECT_TRUE(ParseDump(Text(kHeader0), empty, error)) << error;
  EXPECT_TRUE(empty.records.empty());
}

TEST(DumpFormat, MalformedDumpsAreRefusedNamingTheLine) {
  const struct {
    std::string text;
    std::string reason;  // part of the error
  } cases[] = {
      {"", "empty"},
      {"TARVENIX-DUMP 1 entries-per-block 20 records 0", "no line end"},
      {kHeader2 + "0x00000001 1 AA\n0x00000002 1 BB", "no line end"},
      {"NOT-A-DUMP 1 entries-per-block 20 records 0\n", "line 1: not a dump header"},
      {"TARVENIX-DUMP 1 entries-per-block 20\n", "line 1: not a dump header"},
      {"TARVENIX-DUMP 2 entries-per-block 20 records 0\n", "line 1: dump version 2"},
      {"TARVENIX-DUMP 1 entries-per-block 0 records 0\n", "line 1: unusable entries per block"},
      {"TARVENIX-DUMP 1 entries-per-block 999999999999 records 0\n", "line 1: unusable"},
      {"TARVENIX-DUMP 1 entries-per-block 20 records -1\n", "line 1: bad record count"},
      {kHeader2 + "0x00000001 1 AA\n", "announces 2 records but 1 record line follow"},
      {kHeader0 + "0x00000001 1 AA\n", "announces 0 records"},
      {kHeader2 + "0x00000001 1 AA\n\n", "line 3: not a record line"},
      {kHeader2 + "0x1 1 AA\n0x00000002 1 BB\n", "line 2: not a record line"},
      {kHeader2 + "00000001 1 AA\n0x00000002 1 BB\n", "line 2: not a record line"},
      {kHeader2 + "0x00000001  1 AA\n0x00000002 1 BB\n", "line 2: not a record line"},
      {kHeader2 + "0x00000001 01 AA\n0x00000002 1 BB\n", "line 2: not a record line"},
      {kHeader2 + "0x00000001 1 AA \n0x00000002 1 BB\n", "line 2: not a record line"},
      {kHeader2 + "0x00000001 1 AA\n0x00000002 2 BB\n", "line 3: the length 2 does not match"},
      {kHeader2 + "0x00000001 0 AA\n0x00000002 1 BB\n", "line 2: the length 0 does not match"},
      {kHeader2 + "0x00000001 1\n0x00000002 1 BB\n", "line 2: the length 1 does not match"},
      {kHeader2 + "0x00000001 1 AG\n0x00000002 1 BB\n", "line 2: the bytes hold a character"},
      {kHeader2 + "0x00000001 1 AA\n0xFFFFFFFF 1 BB\n", "line 3: 0xFFFFFFFF names no record"},
      {kHeader2 + "0x00000001 1 AA\n0x00000001 1 BB\n", "line 3: record 0x00000001 appears twice"},
  };
  // Each case gets a fresh Dump and error string, so nothing from an earlier refusal can satisfy
  // the check.
  for (const auto& c : cases) {
    Dump dump;
    std::string error;
    EXPECT_FALSE(ParseDump(Text(c.text), dump, error)) << c.text;
    // Only part of the message is compared, so its remaining wording can change without touching
    // the cases.
    EXPECT_NE(error.find(c.reason), std::string::npos) << c.text << "\ngave: " << error;
  }
}

}  // namespace

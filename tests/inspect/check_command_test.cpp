// check on a sound store, and one small store per kind of damage, each built from bytes: every
// problem is named by its kind and position, and nothing else is reported.
#include <gtest/gtest.h>

#include "inspect/escape.h"
#include "tests/inspect/inspect_test_util.h"

namespace inspect_test {
namespace {

using store_test::EmptyStoreImage;
using store_test::Free;
using store_test::MakeImage;
using store_test::Rec;
using support::FaultyEnv;

// The image goes under the default store name, so check needs no file argument and its messages
// begin with svcmgr.ini.
Result CheckOf(const Bytes& image) {
  FaultyEnv env;
  env.SetContents(kPath, image);
  return Inspect(env, {"check"});
}

// Takes the image by value, so a sound image can be reused for several cases. The four bytes at
// offset must lie inside it.
Bytes WithWord(Bytes image, uint32_t offset, uint32_t value) {
  StoreU32(image.data() + offset, value);
  return image;
}

// One block at 16; records of 193 bytes hold real entries unless said otherwise.
Bytes OneBlock(const std::vector<IndexEntry>& entries, uint32_t fileSize,
               const std::vector<uint32_t>& entryAt = {}) {
  // A block is a 4-byte link and 20 slots of 12 bytes, 244 in all, so this one ends at 260, where
  // records can start. Slot n lies at 20 + 12n, which gives the positions 20, 32 and 44 expected
  // below. Offsets in entryAt get a real entry, so that a record meant to be sound adds no problem
  // of its own.
  Bytes image = MakeImage(20, {{16, 0, entries}}, fileSize);
  for (uint32_t offset : entryAt) image = With(image, offset, Entry("x"));
  return image;
}

// Fills the whole field, last byte included, so that no NUL is left in it. The record takes 260 to
// 453, exactly the end of the file, so nothing else is wrong.
Bytes Unterminated(uint32_t fieldOffset, uint32_t fieldSize) {
  Bytes entry = Entry("x");
  std::fill_n(entry.begin() + fieldOffset, fieldSize, uint8_t{'Z'});
  return With(OneBlock({Rec(1, 260, 193)}, 453), 260, entry);
}

TEST(CheckCommand, ASoundStoreIsReportedSoundWithStatusZero) {
  FaultyEnv env;
  env.SetContents(kPath, StoreOf({{1, Entry("a")}, {2, Entry("b")}}));
  const Result r = Inspect(env, {"check"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "svcmgr.ini: sound, 2 records in 1 block\n");
  EXPECT_EQ(r.err, "");

  // The same check with the file named, and with no records at all: the empty block still counts
  // as a block.
  env.SetContents("empty.ini", EmptyStoreImage());
  EXPECT_EQ(Inspect(env, {"check", "empty.ini"}).out, "empty.ini: sound, 0 records in 1 block\n");
}

struct Damage {
  const char* name;
  Bytes image;
  std::string kind;
  uint64_t position;
  size_t problems;  // in all: some damage shows in two places
};

// The position depends on the kind. Header problems give the offending header word, chain problems
// a block, overlaps the extent that starts inside or over something else. A bad slot, an extent
// outside the file or a repeated id gives the index slot, while a wrong length or a missing NUL
// gives a place in the record itself.
TEST(CheckCommand, EachKindOfDamageIsNamedWithWhereItLies) {
  const Bytes sound = EmptyStoreImage();
  // Sizes are chosen so that only one thing is wrong. In the loop case the blocks at 16 and 260
  // take 244 bytes each, so the file must be 504 long. In the case where the chain leaves the
  // file, the second block would also end at 504, but the file stops at 400.
  const Damage cases[] = {
      {"file shorter than a header", Bytes(10, 0), "header", 0, 1},
      {"empty file", Bytes(), "header", 0, 1},
      {"wrong magic", WithWord(sound, 4, 0x12345678), "header", 4, 1},
      {"wrong signature", MakeImage(20, {{16, 0, {}}}, 260, 0x41424344), "header", 0, 1},
      {"no entries per block", WithWord(sound, 8, 0), "header", 8, 1},
      {"first block inside the header", WithWord(sound, 12, 8), "header", 12, 1},
      {"first block past the end", Bytes(sound.begin(), sound.begin() + 200), "header", 12, 1},
      {"chain leaves the file", MakeImage(20, {{16, 260, {}}}, 400), "chain-outside", 260, 1},
      {"chain loops", MakeImage(20, {{16, 260, {}}, {260, 16, {}}}, 504), "chain-loop", 16, 1},
      {"records overlap", OneBlock({Rec(1, 260, 193), Rec(2, 300, 193)}, 493, {260, 300}),
       "overlap", 300, 1},
      {"record over a block", OneBlock({Rec(1, 200, 193)}, 393), "overlap", 200, 1},
      {"record over the header", MakeImage(20, {{300, 0, {Rec(1, 8, 193)}}}, 544), "overlap", 8, 1},
      {"free extent over a record", OneBlock({Rec(1, 260, 193), Free(300, 10)}, 453, {260}),
       "overlap", 300, 1},
      {"record outside the file", OneBlock({Rec(1, 260, 193)}, 300), "extent-outside", 20, 1},
      {"free extent outside the file", OneBlock({Free(260, 100)}, 300), "extent-outside", 20, 1},
      {"an id twice", OneBlock({Rec(7, 260, 193), Rec(7, 453, 193)}, 646, {260, 453}),
       "duplicate-id", 32, 1},
      {"record without offset", OneBlock({Rec(5, 0, 0)}, 260), "invalid-entry", 20, 1},
      {"empty slot with a length", OneBlock({Free(0, 7)}, 260), "invalid-entry", 20, 1},
      {"record too short", OneBlock({Rec(1, 260, 100)}, 360), "entry-length", 260, 1},
      {"record too long", OneBlock({Rec(1, 260, 194)}, 454, {260}), "entry-length", 260, 1},
      {"record of length 0", OneBlock({Rec(1, 260, 0)}, 260), "entry-length", 260, 1},
      {"connection name without NUL",
       Unterminated(service_entry::ServiceConnNameOffset, service_entry::TextFieldSize),
       "entry-unterminated", 260 + 8, 1},
      {"gather arguments without NUL",
       Unterminated(service_entry::GatherArgsOffset, service_entry::TextFieldSize),
       "entry-unterminated", 260 + 68, 1},
      {"DLL name without NUL",
       Unterminated(service_entry::ServiceDLLNameOffset, service_entry::DLLNameFieldSize),
       "entry-unterminated", 260 + 158, 1},
  };
  for (const Damage& d : cases) {
    SCOPED_TRACE(d.name);
    const Result r = CheckOf(d.image);
    // Status 1 means that problems were found; 0 is for a sound store and 3 for a file that could
    // not be checked.
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(Contains(r.out, d.kind + " at " + HexPosition(d.position) + ": ")) << r.out;
    // The total is checked too, so a case also fails when check reports something beyond the
    // expected problem.
    EXPECT_TRUE(Contains(r.out, "svcmgr.ini: " + Counted(d.problems, "problem") + " found\n"))
        << r.out;
  }
}

TEST(CheckCommand, EveryProblemIsReportedNotOnlyTheFirst) {
  // Slot 0 has a record of 100 bytes, too short, reported at its offset 260 (0x104). Slot 1
  // repeats id 1 and is reported at 32 (0x20). Slot 2 would end at 553 + 193 = 746 in a file of
  // 600, reported at 44 (0x2C). The extents meet at 360 and 553 without overlapping, so the count
  // stays at three.
  Bytes image = OneBlock({Rec(1, 260, 100), Rec(1, 360, 193), Rec(2, 553, 193)}, 600, {360});
  const Result r = CheckOf(image);
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(Contains(r.out, "duplicate-id at 0x00000020: "));
  EXPECT_TRUE(Contains(r.out, "extent-outside at 0x0000002C: "));
  EXPECT_TRUE(Contains(r.out, "entry-length at 0x00000104: "));
  EXPECT_TRUE(Contains(r.out, "svcmgr.ini: 3 problems found\n"));
}

// A file that is not there is an error and not damage, so standard output stays empty and the
// message goes to standard error.
TEST(CheckCommand, AMissingFileIsNoFinding) {
  FaultyEnv env;
  const Result r = Inspect(env, {"check"});
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "tarvenix-inspect: svcmgr.ini: does not exist\n");
}

}  // namespace
}  // namespace inspect_test

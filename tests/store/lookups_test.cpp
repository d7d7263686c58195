// Listing, testing for and reading records through the chain.
#include <gtest/gtest.h>

#include "tests/store/store_test_util.h"

namespace store_test {
namespace {

using support::FaultyEnv;

TEST(Lookups, ANewStoreHasNothing) {
  FaultyEnv env;
  TestStore store(env);
  EXPECT_EQ(store.ListIds(nullptr, 0, 0, 0xFFFFFFFE), 0u);
  EXPECT_EQ(store.Exists(0), 0);
  uint8_t buffer[8];
  uint32_t length = 8;
  EXPECT_EQ(store.Read(0, buffer, length), 0);
  EXPECT_EQ(length, 0u);
}

// Two blocks: records, free extents and empty slots mixed, ids on both sides of 0x80000000.
Bytes TwoBlockImage() {
  return MakeImage(3,
                   {{16, 56, {Rec(0x80000000u, 100, 4), Free(104, 6), Rec(7, 110, 0)}},
                    {56, 0, {Empty(), Rec(0xFFFFFFFEu, 120, 10), Rec(3, 96, 4)}}},
                   130);
}

TEST(Lookups, ListsEveryRecordInChainOrderAcrossBlocks) {
  FaultyEnv env;
  env.SetContents(kPath, TwoBlockImage());
  TestStore store(env, /*readOnly=*/true);
  RecordId ids[8] = {};
  ASSERT_EQ(store.ListIds(ids, 8, 0, 0xFFFFFFFE), 4u);
  EXPECT_EQ(ids[0], 0x80000000u);
  EXPECT_EQ(ids[1], 7u);
  EXPECT_EQ(ids[2], 0xFFFFFFFEu);
  EXPECT_EQ(ids[3], 3u);
  // A smaller array gets the first ids; the count stays the full one.
  RecordId two[2] = {};
  EXPECT_EQ(store.ListIds(two, 2, 0, 0xFFFFFFFE), 4u);
  EXPECT_EQ(two[1], 7u);
  EXPECT_EQ(store.ListIds(nullptr, 0, 0, 0xFFFFFFFE), 4u);
  // A range: only ids inside it, bounds inclusive.
  EXPECT_EQ(store.ListIds(ids, 8, 3, 7), 2u);
  EXPECT_EQ(ids[0], 7u);
  EXPECT_EQ(ids[1], 3u);
  // Empty slots (id FreeId, offset 0) are never found by a record's window.
  EXPECT_EQ(store.Exists(0), 0);
  EXPECT_EQ(store.ListIds(nullptr, 0, 0, 0xFFFFFFFF), 5u);  // the free extent has id FreeId
}

TEST(Lookups, ReadCopiesWhatFitsAndReportsTheFullLength) {
  FaultyEnv env;
  Bytes image = TwoBlockImage();
  for (uint32_t i = 0; i < 10; ++i) image[120 + i] = static_cast<uint8_t>(0xA0 + i);
  env.SetContents(kPath, image);
  TestStore store(env, true);

  uint8_t buffer[16] = {};
  uint32_t length = 4;
  EXPECT_EQ(store.Read(0xFFFFFFFEu, buffer, length), 1);
  EXPECT_EQ(length, 10u);
  EXPECT_EQ(buffer[3], 0xA3);
  EXPECT_EQ(buffer[4], 0);

  length = 16;
  EXPECT_EQ(store.Read(0xFFFFFFFEu, buffer, length), 1);
  EXPECT_EQ(length, 10u);
  EXPECT_EQ(buffer[9], 0xA9);

  length = 0;
  EXPECT_EQ(store.Read(0xFFFFFFFEu, nullptr, length), 1);
  EXPECT_EQ(length, 10u);

  // A record of length 0 is a record like any other.
  length = 16;
  EXPECT_EQ(store.Read(7, buffer, length), 1);
  EXPECT_EQ(length, 0u);
  EXPECT_EQ(store.Exists(7), 1);

  length = 16;
  EXPECT_EQ(store.Read(12345, buffer, length), 0);
  EXPECT_EQ(length, 0u);
}

TEST(Lookups, ARecordOfLengthZeroReadsEvenBehindTheEnd) {
  // A trim can leave one there: the file was cut below where it was written.
  FaultyEnv env;
  env.SetContents(kPath, MakeImage(20, {{16, 0, {Rec(1, 900, 0)}}}, 260));
  TestStore store(env, true);
  uint8_t buffer[4];
  uint32_t length = 4;
  EXPECT_EQ(store.Read(1, buffer, length), 1);
  EXPECT_EQ(length, 0u);
  int visited = 0;
  EXPECT_EQ(store.ForEachRecord([&](RecordId, const uint8_t*, uint32_t) { return ++visited; }), 1);
  EXPECT_EQ(visited, 1);
  EXPECT_TRUE(store.IsOpen());
}

TEST(Lookups, ARecordThatCannotBeReadInFullFailsItsRead) {
  FaultyEnv env;
  env.SetContents(kPath, MakeImage(20, {{16, 0, {Rec(1, 250, 100)}}}, 300));
  TestStore store(env, true);
  uint8_t buffer[100];
  uint32_t length = 100;
  EXPECT_EQ(store.Read(1, buffer, length), 0);
  EXPECT_EQ(length, 100u);
  EXPECT_FALSE(store.IsOpen());
  // The next operation opens the file again.
  EXPECT_EQ(store.Exists(1), 1);
}

TEST(Lookups, FindEntryStartsAtTheCursorAndNeverGoesBack) {
  FaultyEnv env;
  env.SetContents(kPath, TwoBlockImage());
  TestStore store(env, true);
  ASSERT_EQ(store.Open(), 1);
  store.Rewind();
  ASSERT_EQ(store.FindEntry(FreeId, FreeId, 1, 0xFFFFFFFF, 0), 1);
  EXPECT_EQ(store.cursor, 1u);
  EXPECT_EQ(store.loadedBlockOffset, 16u);
  ++store.cursor;
  // The empty slot in the second block, entry 0.
  ASSERT_EQ(store.FindEntry(FreeId, FreeId, 0, 0, 0), 1);
  EXPECT_EQ(store.loadedBlockOffset, 56u);
  EXPECT_EQ(store.cursor, 0u);
  EXPECT_EQ(store.FindEntry(0x80000000u, 0x80000000u, 1, 0xFFFFFFFF, 0), 0);
  store.Close();
}

TEST(Lookups, AChainThatCannotBeFollowedFindsNothing) {
  FaultyEnv env;
  // The second block lies past the end of the file.
  env.SetContents(kPath, MakeImage(20, {{16, 1000, {Rec(1, 260, 4)}}}, 264));
  TestStore store(env, true);
  ASSERT_TRUE(store.IsOpen());
  RecordId ids[4];
  EXPECT_EQ(store.ListIds(ids, 4, 0, 0xFFFFFFFE), 0u);
  EXPECT_EQ(store.Exists(2), 0);
  EXPECT_FALSE(store.IsOpen());
  EXPECT_EQ(store.Exists(1), 1);  // found before the broken link
}

}  // namespace
}  // namespace store_test

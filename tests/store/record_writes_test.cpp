// Allocation, record writes, ids and deletion, checked byte for byte against where the file
// format puts every record, block and entry.
#include <gtest/gtest.h>

#include "tests/store/store_test_util.h"

namespace store_test {
namespace {

using support::FaultyEnv;

class RecordWrites : public ::testing::Test {
 protected:
  void SetUp() override {
    idCounter = 0;
    env.SetTick(1000);
  }
  FaultyEnv env;
};

TEST_F(RecordWrites, TheFirstRecordLandsBehindTheFirstBlock) {
  TestStore store(env);
  const Bytes data = Pattern(193, 9);
  const RecordId id = store.Add(data.data(), 193);
  EXPECT_EQ(id, 1000u);
  const Bytes file = env.Contents(kPath);
  ASSERT_EQ(file.size(), 453u);
  EXPECT_EQ(Bytes(file.begin() + 260, file.end()), data);
  EXPECT_EQ(EntryIn(file, 16, 0), Rec(1000, 260, 193));
  const Bytes offsetAndLength = {0x04, 0x01, 0x00, 0x00, 0xC1, 0x00, 0x00, 0x00};
  EXPECT_EQ(Bytes(file.begin() + 24, file.begin() + 32), offsetAndLength);

  // Deleting frees the entry in place; the file keeps its length until the next compaction.
  EXPECT_EQ(store.Delete(id), 1);
  EXPECT_EQ(EntryIn(env.Contents(kPath), 16, 0), Free(260, 193));
  EXPECT_EQ(env.Contents(kPath).size(), 453u);
  EXPECT_EQ(store.Delete(id), 0);
  store.Compact();
  EXPECT_EQ(env.Contents(kPath), EmptyStoreImage());
}

TEST_F(RecordWrites, TheTwentyFirstRecordChainsANewBlockBehindItsData) {
  TestStore store(env);
  const Bytes data = Pattern(193, 1);
  for (int i = 0; i < 20; ++i) ASSERT_NE(store.Add(data.data(), 193), FreeId);
  ASSERT_EQ(env.Contents(kPath).size(), 4120u);
  const RecordId id = store.Add(data.data(), 193);
  const Bytes file = env.Contents(kPath);
  ASSERT_EQ(file.size(), 4557u);
  EXPECT_EQ(NextOf(file, 16), 4313u);
  EXPECT_EQ(NextOf(file, 4313), 0u);
  EXPECT_EQ(EntryIn(file, 4313, 0), Rec(id, 4120, 193));
  for (uint32_t i = 1; i < 20; ++i) EXPECT_EQ(EntryIn(file, 4313, i), Empty());
  ExpectSound(file);
}

TEST_F(RecordWrites, IdsComeFromTheTickAndTheCounter) {
  TestStore store(env);
  const Bytes data = Pattern(4, 0);
  EXPECT_EQ(store.Add(data.data(), 4), 1000u);
  EXPECT_EQ(store.Add(data.data(), 4), 1001u);  // same tick, counter moved on
  EXPECT_EQ(idCounter, 2u);

  // A taken candidate steps back by 0x76DABED9 until a free one turns up, one count per try.
  env.SetTick(998);
  idCounter = 2;  // candidate 1000 is taken
  EXPECT_EQ(store.Add(data.data(), 4), 1000u - 0x76DABED9u);
  EXPECT_EQ(idCounter, 4u);
}

// Ticks at the top of the range: a high id is an ordinary one, and FreeId is never handed out
// (its tick takes the step back that a taken candidate takes).
TEST_F(RecordWrites, HighIdsAreOrdinaryButFreeIdIsNeverHandedOut) {
  struct Case {
    const char* what;
    uint32_t tick;
    RecordId id;
    uint32_t counter;
  };
  const Case cases[] = {
      {"the tick of FreeId", 0xFFFFFFFFu, 0xFFFFFFFFu - 0x76DABED9u, 2},
      {"a tick with the high bit set", 0x80000000u, 0x80000000u, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FaultyEnv caseEnv;
    idCounter = 0;
    TestStore store(caseEnv);
    caseEnv.SetTick(c.tick);
    const Bytes data = Pattern(4, 0);
    ASSERT_EQ(store.Add(data.data(), 4), c.id);
    EXPECT_EQ(idCounter, c.counter);
    RecordId ids[2];
    EXPECT_EQ(store.ListIds(ids, 2, 0, 0xFFFFFFFE), 1u);
    EXPECT_EQ(ids[0], c.id);
  }
}

// Replacing a record: the old entry is freed first, so its space is the first candidate.
TEST_F(RecordWrites, ReplacingReusesTheOldSpaceWhenItFits) {
  struct Case {
    uint32_t newLength;
    IndexEntry slot0, slot1;
    uint32_t fileSize;
  };
  const Case cases[] = {
      {193, Rec(1000, 260, 193), Empty(), 453},         // same length: same place, same slot
      {100, Free(360, 93), Rec(1000, 260, 100), 453},   // shorter: the front of the old space
      {300, Free(260, 193), Rec(1000, 453, 300), 753},  // longer: the file grows
      {0, Free(260, 193), Rec(1000, 260, 0), 453},      // empty record: first free extent
  };
  for (const Case& c : cases) {
    FaultyEnv local;
    local.SetTick(1000);
    idCounter = 0;
    TestStore store(local);
    const Bytes first = Pattern(193, 1);
    ASSERT_EQ(store.Add(first.data(), 193), 1000u);
    const Bytes second = Pattern(c.newLength, 2);
    EXPECT_EQ(store.Update(1000, second.data(), c.newLength), 1);
    const Bytes file = local.Contents(kPath);
    EXPECT_EQ(EntryIn(file, 16, 0), c.slot0) << c.newLength;
    EXPECT_EQ(EntryIn(file, 16, 1), c.slot1) << c.newLength;
    EXPECT_EQ(file.size(), c.fileSize) << c.newLength;
    Bytes back(c.newLength + 1);
    uint32_t length = c.newLength + 1;
    EXPECT_EQ(store.Read(1000, back.data(), length), 1);
    back.resize(length);
    EXPECT_EQ(back, second);
  }
}

// A record replaced by its own bytes lands where it was, in the same slot: the store is as it
// was, so nothing is written and nothing flushed, whether alone or in a transaction of many.
TEST_F(RecordWrites, ReplacingRecordsWithTheirOwnBytesWritesNothing) {
  TestStore store(env);
  std::vector<Bytes> records;
  for (uint32_t n = 0; n < 45; ++n) {
    records.push_back(Pattern(50 + n, n));
    ASSERT_NE(store.Add(records.back().data(), 50 + n), FreeId);
  }
  std::vector<RecordId> ids(45);
  ASSERT_EQ(store.ListIds(ids.data(), 45, 0, 0xFFFFFFFE), 45u);
  const Bytes before = env.Contents(kPath);
  env.ResetCounters();
  EXPECT_EQ(store.Update(ids[7], records[7].data(), 57), 1);
  ASSERT_EQ(store.BeginTransaction(), 1);
  for (uint32_t n = 0; n < 45; ++n) {
    ASSERT_EQ(store.Update(ids[n], records[n].data(), 50 + n), 1);
  }
  EXPECT_EQ(store.CommitTransaction(), 1);
  EXPECT_EQ(env.counters().writes, 0u);
  EXPECT_EQ(env.counters().flushes, 0u);
  EXPECT_EQ(env.Contents(kPath), before);
}

TEST_F(RecordWrites, AllocateTakesTheFrontOfTheFirstFitInChainOrder) {
  env.SetContents(kPath, MakeImage(3,
                                   {{16, 56, {Free(200, 10), Free(100, 50), Free(300, 5)}},
                                    {56, 0, {Free(400, 60)}}},
                                   460));
  TestStore store(env, false, false, 3, 480);
  ASSERT_EQ(store.BeginTransaction(), 1);
  EXPECT_EQ(store.Allocate(50), 100u);  // exact fit: the entry becomes an empty slot
  EXPECT_EQ(store.Allocate(20), 400u);  // the first extent large enough is in the second block
  EXPECT_EQ(store.Allocate(5), 200u);
  ASSERT_EQ(store.CommitTransaction(), 1);
  const Bytes file = env.Contents(kPath);
  EXPECT_EQ(EntryIn(file, 16, 0), Free(205, 5));
  EXPECT_EQ(EntryIn(file, 16, 1), Empty());
  EXPECT_EQ(EntryIn(file, 56, 0), Free(420, 40));
  // Nothing fits: the file grows by exactly n, up to the size limit and not beyond.
  ASSERT_EQ(store.BeginTransaction(), 1);
  EXPECT_EQ(store.Allocate(41), 0u);  // 460 + 41 > 480
  EXPECT_EQ(env.Contents(kPath).size(), 460u);
  EXPECT_EQ(store.Allocate(40), 420u);
  EXPECT_EQ(store.Allocate(20), 460u);
  ASSERT_EQ(store.CommitTransaction(), 1);
  EXPECT_EQ(env.Contents(kPath).size(), 480u);
}

TEST_F(RecordWrites, ANewBlockTakesItsSpaceFromAFreeExtentWhenOneFits) {
  // One block of two slots, both used: a record and a free extent of 150 + 28 bytes, which
  // stops short of the file's end so that the compaction at open leaves it.
  env.SetContents(kPath, MakeImage(2, {{16, 0, {Rec(5, 44, 10), Free(54, 178)}}}, 240));
  TestStore store(env, false, true, 2);
  const Bytes data = Pattern(150, 4);
  ASSERT_EQ(store.Update(9, data.data(), 150), 1);
  const Bytes file = env.Contents(kPath);
  EXPECT_EQ(file.size(), 240u);
  // Data first at 54, then the block's 28 bytes at 204 used the extent up: its slot is empty.
  EXPECT_EQ(EntryIn(file, 16, 1), Empty());
  EXPECT_EQ(NextOf(file, 16), 204u);
  EXPECT_EQ(EntryIn(file, 204, 0), Rec(9, 54, 150));
  EXPECT_EQ(Bytes(file.begin() + 54, file.begin() + 204), data);
}

// Freed space still holds the old record's bytes. A chain that grows into it must not be
// followed into those bytes as if they were a block: the entry index would give up and leave
// every later lookup of the transaction to a scan of the file.
TEST_F(RecordWrites, AChainGrownIntoFreedSpaceStaysIndexed) {
  // One block of two slots: a record and, between it and the next record, 400 freed bytes that
  // read as a block linking far past the file's end.
  Bytes image = MakeImage(2, {{16, 0, {Rec(5, 44, 10), Free(54, 400)}}}, 500);
  std::fill(image.begin() + 54, image.begin() + 454, 0xEE);
  env.SetContents(kPath, image);
  TestStore store(env, false, true, 2);
  ASSERT_TRUE(store.index.HoldsCurrentChain());
  ASSERT_EQ(store.BeginTransaction(), 1);
  for (uint32_t i = 0; i < 6; ++i) {
    const Bytes data = Pattern(40, static_cast<uint8_t>(i));
    env.SetTick(2000 + i);
    ASSERT_NE(store.Add(data.data(), 40), FreeId) << i;
    EXPECT_TRUE(store.index.HoldsCurrentChain()) << "after add " << i;
  }
  ASSERT_EQ(store.CommitTransaction(), 1);
  const Bytes file = env.Contents(kPath);
  ExpectSound(file);
  // The second block took the front of the freed space, behind the first new record.
  EXPECT_EQ(NextOf(file, 16), 94u);
}

TEST_F(RecordWrites, UpdateOfAnUnknownIdAddsIt) {
  TestStore store(env);
  const Bytes data = Pattern(8, 3);
  EXPECT_EQ(store.Update(77, data.data(), 8), 1);
  EXPECT_EQ(EntryIn(env.Contents(kPath), 16, 0), Rec(77, 260, 8));
}

TEST_F(RecordWrites, EveryHundredthDeletionCompacts) {
  TestStore store(env);
  const Bytes data = Pattern(10, 5);
  std::vector<RecordId> ids;
  for (int i = 0; i < 101; ++i) ids.push_back(store.Add(data.data(), 10));
  EXPECT_EQ(store.Delete(424242), 0);  // nothing deleted: not counted
  for (int i = 0; i < 99; ++i) ASSERT_EQ(store.Delete(ids[i]), 1);
  EXPECT_EQ(store.deletesSinceCompact, 99u);
  const Bytes before = env.Contents(kPath);
  EXPECT_EQ(VerifyStore(before.data(), before.size(), 0, kSignature).freeExtents, 99u);
  // The replacement in an Update is the hundredth deletion: the compaction runs inside it and
  // merges the freed records that touch (index blocks lie between some of them).
  ASSERT_EQ(store.Update(ids[99], data.data(), 10), 1);
  EXPECT_EQ(store.deletesSinceCompact, 0u);
  const Bytes file = env.Contents(kPath);
  EXPECT_LE(VerifyStore(file.data(), file.size(), 0, kSignature).freeExtents, 6u);
  ExpectSound(file);
  EXPECT_EQ(store.ListIds(nullptr, 0, 0, 0xFFFFFFFE), 2u);
}

TEST_F(RecordWrites, ADeletionThatCannotBeWrittenReportsFailureAndIsNotCounted) {
  TestStore store(env);
  const Bytes data = Pattern(10, 5);
  const RecordId id = store.Add(data.data(), 10);
  env.FailNth(support::FaultyEnv::Op::Write, 1);
  EXPECT_EQ(store.Delete(id), 0);
  EXPECT_EQ(store.deletesSinceCompact, 0u);
  EXPECT_EQ(store.Exists(id), 1);
}

TEST_F(RecordWrites, AReadOnlyStoreChangesNothing) {
  {
    TestStore writer(env);
    const Bytes data = Pattern(10, 5);
    writer.Add(data.data(), 10);
  }
  const Bytes before = env.Contents(kPath);
  TestStore store(env, true);
  const Bytes data = Pattern(10, 6);
  EXPECT_EQ(store.Add(data.data(), 10), FreeId);
  EXPECT_EQ(store.Update(1000, data.data(), 10), 0);
  EXPECT_EQ(store.Delete(1000), 0);
  store.Compact();
  EXPECT_EQ(env.Contents(kPath), before);
}

TEST_F(RecordWrites, AFileThatMayNotGrowRefusesTheRecord) {
  TestStore store(env, false, true, 20, 300);
  const Bytes data = Pattern(41, 1);
  EXPECT_EQ(store.Add(data.data(), 41), FreeId);
  EXPECT_EQ(env.Contents(kPath), EmptyStoreImage());
  EXPECT_NE(store.Add(data.data(), 40), FreeId);
  EXPECT_EQ(env.Contents(kPath).size(), 300u);
}

}  // namespace
}  // namespace store_test

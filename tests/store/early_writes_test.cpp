// A transaction whose changes outgrow the pending pages' limit writes them to the store before its
// commit, behind a journal that grows by a part each time: the store must end exactly as it
// would have with everything held until the commit, or exactly as before.
#include <gtest/gtest.h>

#include "store/format/journal_format.h"
#include "tests/store/store_test_util.h"

namespace {

using store_test::Bytes;
using store_test::kPath;
using store_test::TestStore;

constexpr const char* kJournal = "svcmgr.ini-journal";

Bytes Record(uint32_t id, uint32_t length) {
  Bytes bytes(length);
  for (uint32_t i = 0; i < length; ++i) bytes[i] = static_cast<uint8_t>(id * 7 + i);
  return bytes;
}

// A store of 300 records, committed.
void Fill(support::FaultyEnv& env) {
  TestStore store(env);
  for (uint32_t id = 1; id <= 300; ++id) {
    const Bytes data = Record(id, 40 + id % 90);
    ASSERT_NE(store.Update(id, data.data(), static_cast<uint32_t>(data.size())), 0);
  }
}

// One transaction that grows records, deletes enough of them for a compaction (which moves
// blocks and cuts the file) and adds new ones; false when any step failed.
bool Transaction(TestStore& store) {
  if (!store.BeginTransaction()) return false;
  bool ok = true;
  for (uint32_t id = 3; id <= 300; id += 3) {
    const Bytes data = Record(id + 1000, 150);
    ok = ok && store.Update(id, data.data(), static_cast<uint32_t>(data.size())) != 0;
  }
  for (uint32_t id = 1; id <= 300 && ok; id += 3) ok = store.Delete(id) != 0;
  for (uint32_t id = 301; id <= 340 && ok; ++id) {
    const Bytes data = Record(id, 60);
    ok = store.Update(id, data.data(), static_cast<uint32_t>(data.size())) != 0;
  }
  if (!ok) {
    store.AbortTransaction();
    return false;
  }
  return store.CommitTransaction() != 0;
}

// Begins a transaction that holds a page at most and grows every other record in it.
void RewriteEveryOtherRecordEarly(TestStore& store) {
  store.LimitPendingWrites(PendingWrites::PageSize);
  ASSERT_TRUE(store.BeginTransaction());
  for (uint32_t id = 2; id <= 300; id += 2) {
    const Bytes data = Record(id + 2000, 120);
    ASSERT_NE(store.Update(id, data.data(), static_cast<uint32_t>(data.size())), 0);
  }
}

struct Outcome {
  Bytes store;
  uint64_t flushes = 0;
  bool journalLeft = false;
};

Outcome RunWithLimit(uint32_t limit) {
  support::FaultyEnv env;
  Fill(env);
  env.ResetCounters();
  {
    TestStore store(env);
    store.LimitPendingWrites(limit);
    EXPECT_TRUE(Transaction(store)) << limit;
  }
  return Outcome{env.Contents(kPath), env.counters().flushes, env.Exists(kJournal)};
}

TEST(EarlyWrites, ATransactionWrittenEarlyLeavesTheBytesOfOneHeldWhole) {
  const Outcome whole = RunWithLimit(Pager::DefaultPendingLimit);
  EXPECT_FALSE(whole.journalLeft);
  // Every limit from a write per page to several pages, so that the early writes fall before,
  // inside and after the compaction.
  for (uint32_t limit : {0u, 1u, PendingWrites::PageSize, 3 * PendingWrites::PageSize,
                         8 * PendingWrites::PageSize}) {
    const Outcome early = RunWithLimit(limit);
    EXPECT_EQ(early.store, whole.store) << limit;
    EXPECT_FALSE(early.journalLeft) << limit;
    // Each part of the journal is flushed before the pages it saves are written.
    EXPECT_GT(early.flushes, whole.flushes) << limit;
  }
}

// The store bytes as an open for writing leaves them.
Bytes Reopened(const Bytes& store) {
  support::FaultyEnv env;
  env.SetContents(kPath, store);
  { TestStore reopened(env); }
  return env.Contents(kPath);
}

TEST(EarlyWrites, AFailedCallAnywhereLeavesTheStoreAsBeforeOrAsDone) {
  // Fails each call of the transaction in turn, with a limit that writes early in the middle of
  // the compaction too: whatever fails, the store reads as before (the next open puts back what
  // the run could not) or, if the run said so, as done.
  // The next open compacts what the transaction left.
  const Bytes done = Reopened(RunWithLimit(Pager::DefaultPendingLimit).store);
  support::FaultyEnv probe;
  Fill(probe);
  const Bytes before = Reopened(probe.Contents(kPath));
  probe.ResetCounters();
  {
    TestStore store(probe);
    store.LimitPendingWrites(3 * PendingWrites::PageSize);
    ASSERT_TRUE(Transaction(store));
  }
  const support::FaultyEnv::Counters calls = probe.counters();
  const std::pair<support::FaultyEnv::Op, uint64_t> sweeps[] = {
      {support::FaultyEnv::Op::Read, calls.reads},
      {support::FaultyEnv::Op::Write, calls.writes},
      {support::FaultyEnv::Op::Flush, calls.flushes},
      {support::FaultyEnv::Op::SetEnd, calls.setEnds},
      {support::FaultyEnv::Op::Create, calls.creates}};
  for (const auto& [op, count] : sweeps) {
    for (uint64_t n = 1; n <= count; ++n) {
      support::FaultyEnv env;
      Fill(env);
      bool ok = false;
      {
        TestStore store(env);
        store.LimitPendingWrites(3 * PendingWrites::PageSize);
        env.FailNth(op, n);
        ok = Transaction(store);
        env.ClearFaults();
      }
      { TestStore reopened(env); }
      EXPECT_EQ(env.Contents(kPath), ok ? done : before)
          << "call " << n << " of kind " << static_cast<int>(op) << (ok ? " (done)" : "");
      EXPECT_FALSE(env.Exists(kJournal)) << n;
    }
  }
}

// A store of groups blocks, each followed by its 20 records of 100 bytes, whose first entry is
// the free space a deletion left: the next open's compaction rewrites every block.
Bytes StoreLeftByADeletion(uint32_t groups) {
  constexpr uint32_t kGroup = 244 + 20 * 100;
  std::vector<store_test::ImageBlock> blocks;
  RecordId id = 1;
  for (uint32_t g = 0; g < groups; ++g) {
    const uint32_t at = 16 + g * kGroup;
    store_test::ImageBlock block{at, g + 1 < groups ? at + kGroup : 0, {}};
    for (uint32_t slot = 0; slot < 20; ++slot) {
      const uint32_t offset = at + 244 + slot * 100;
      block.entries.push_back(g == 0 && slot == 0 ? store_test::Free(offset, 100)
                                                  : store_test::Rec(id++, offset, 100));
    }
    blocks.push_back(block);
  }
  return store_test::MakeImage(20, blocks, 16 + groups * kGroup);
}

// Flushes of an open that compacts and one change after it.
uint64_t FlushesOfAChangeAfterADeletion(uint32_t groups) {
  support::FaultyEnv env;
  env.SetContents(kPath, StoreLeftByADeletion(groups));
  env.ResetCounters();
  {
    TestStore store(env);
    const Bytes data = Record(900000, 50);
    EXPECT_NE(store.Update(900000, data.data(), 50), 0);
  }
  store_test::ExpectSound(env.Contents(kPath));
  return env.counters().flushes;
}

TEST(EarlyWrites, TheCompactionAfterADeletionInALargeStoreCommitsOnceWithTheChange) {
  // 1,500 blocks 2 KiB apart: the compaction holds 1.5 MB of pages, more than a merge would.
  EXPECT_EQ(FlushesOfAChangeAfterADeletion(1500), FlushesOfAChangeAfterADeletion(3));
}

TEST(EarlyWrites, AnUndoneTransactionThatWroteEarlyLeavesTheStoreAsBefore) {
  support::FaultyEnv env;
  Fill(env);
  const Bytes before = env.Contents(kPath);
  {
    TestStore store(env);
    ASSERT_NO_FATAL_FAILURE(RewriteEveryOtherRecordEarly(store));
    // Written early by now: the store itself is no longer as before.
    EXPECT_TRUE(env.Exists(kJournal));
    EXPECT_NE(env.Contents(kPath), before);
    store.AbortTransaction();
    EXPECT_EQ(env.Contents(kPath), before);
    EXPECT_EQ(env.DurableContents(kPath), before);
    EXPECT_FALSE(env.Exists(kJournal));
    // The store reads as before, not as its cached blocks or index last saw it.
    uint32_t length = 0;
    ASSERT_NE(store.Read(2, nullptr, length), 0);
    EXPECT_EQ(length, 40u + 2 % 90);
  }
  EXPECT_EQ(env.Contents(kPath), before);
}

TEST(EarlyWrites, AJournalLeftAfterWritingEarlyPutsTheStoreBackAtTheNextOpen) {
  // A crash after some early writes, before the commit: the durable files are what the next
  // open finds. Every change the transaction made is gone from the store then.
  support::FaultyEnv env;
  Fill(env);
  const Bytes before = env.Contents(kPath);
  Bytes journal;
  {
    TestStore store(env);
    ASSERT_NO_FATAL_FAILURE(RewriteEveryOtherRecordEarly(store));
    journal = env.DurableContents(kJournal);
    support::FaultyEnv after;
    after.SetContents(kPath, env.Contents(kPath));
    after.SetContents(kJournal, journal);
    ASSERT_NE(after.Contents(kPath), before);
    TestStore reopened(after);
    EXPECT_TRUE(reopened.IsOpen());
    EXPECT_FALSE(after.Exists(kJournal));
    EXPECT_EQ(after.Contents(kPath), before);
    store.AbortTransaction();
  }
  // It was saved in parts, the first of them a journal as a commit that saves at once writes.
  uint32_t originalSize = 0;
  std::vector<rollback_journal::SavedSpan> spans;
  ASSERT_TRUE(rollback_journal::Decode(journal, originalSize, spans));
  EXPECT_EQ(originalSize, before.size());
  EXPECT_GT(spans.size(), 1u);
}

}  // namespace

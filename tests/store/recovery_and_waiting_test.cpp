// Opening a store that a crash left half-changed, or that another process holds.
#include <gtest/gtest.h>

#include "inspect/store_image.h"
#include "store/pager/rollback_journal.h"
#include "tests/store/store_test_util.h"

namespace store_test {
namespace {

using support::FaultyEnv;

const std::string kJournal = rollback_journal::PathFor(kPath);

// A store with one record, and the same store half-changed by a crashed transaction whose
// journal saved the original bytes.
struct HalfChanged {
  Bytes before = MakeImage(20, {{16, 0, {Rec(5, 260, 4)}}}, 264);
  Bytes after = [this] {
    Bytes b = before;
    PutEntry(b.data() + 16, 0, Rec(6, 264, 4));
    b.resize(268, 0x77);
    return b;
  }();
  Bytes journal =
      rollback_journal::Encode(264, {{16, Bytes(before.begin() + 16, before.begin() + 260)}});
};

TEST(Recovery, EveryOpenerRollsBackAStoreACrashLeftHalfChanged) {
  for (bool readOnly : {false, true}) {
    HalfChanged h;
    FaultyEnv env;
    env.SetContents(kPath, h.after);
    env.SetContents(kJournal, h.journal);
    TestStore store(env, readOnly);
    ASSERT_TRUE(store.IsOpen()) << readOnly;
    EXPECT_FALSE(env.Exists(kJournal)) << readOnly;
    EXPECT_EQ(env.Contents(kPath), h.before) << readOnly;
    EXPECT_EQ(env.DurableContents(kPath), h.before) << readOnly;
    EXPECT_EQ(store.Exists(5), 1);
  }
}

TEST(Recovery, AReaderOfTheWholeImageSeesTheStoreAsRecoveryWillLeaveIt) {
  HalfChanged h;
  FaultyEnv env;
  env.SetContents(kPath, h.after);
  env.SetContents(kJournal, h.journal);
  Bytes image;
  ImageError error;
  ASSERT_TRUE(ReadStoreImage(env, kPath, image, error));
  EXPECT_EQ(image, h.before);
  // It only reads: the store and its journal stay for the next writer.
  EXPECT_EQ(env.Contents(kPath), h.after);
  EXPECT_EQ(env.Contents(kJournal), h.journal);
  EXPECT_EQ(env.counters().writes, 0u);
}

// None of these was ever a journal that a commit would have obeyed: a torn one was never
// published whole, a retired one guarded a change that took effect, and one that names bytes
// outside the store's old size was not written by a commit (whatever its checksum says).
TEST(Recovery, WhatIsNoValidJournalIsRemovedAndTheStoreKept) {
  HalfChanged h;
  Bytes torn = h.journal;
  torn.resize(torn.size() / 2);
  Bytes retired = h.journal;
  std::fill(retired.begin(), retired.begin() + rollback_journal::JournalHeaderSize, 0);
  const Bytes outside = rollback_journal::Encode(
      264, {{16, Bytes(h.before.begin() + 16, h.before.begin() + 260)}, {262, Bytes(4, 0x55)}});
  for (const Bytes& journal : {torn, retired, outside}) {
    for (bool readOnly : {false, true}) {
      FaultyEnv env;
      env.SetContents(kPath, h.after);
      env.SetContents(kJournal, journal);
      TestStore store(env, readOnly);
      ASSERT_TRUE(store.IsOpen());
      EXPECT_FALSE(env.Exists(kJournal));
      EXPECT_EQ(env.Contents(kPath), h.after);
    }
  }
}

// A valid journal is obeyed as it stands however many spans it has; they are walked, not held.
TEST(Recovery, AJournalOfManySpansIsObeyedWhole) {
  HalfChanged h;
  std::vector<rollback_journal::SavedSpan> spans(300000, rollback_journal::SavedSpan{0, {}});
  spans.push_back({16, Bytes(h.before.begin() + 16, h.before.begin() + 260)});
  FaultyEnv env;
  env.SetContents(kPath, h.after);
  env.SetContents(kJournal, rollback_journal::Encode(264, spans));
  TestStore store(env);
  ASSERT_TRUE(store.IsOpen());
  EXPECT_FALSE(env.Exists(kJournal));
  EXPECT_EQ(env.Contents(kPath), h.before);
}

// The commit point is the retiring of the journal: every call of a commit fails in turn, and the
// outcome Add reports is what the store holds, on disk at once and after the next open. A failure
// leaves the store as before; once the journal is retired, a name that cannot be removed changes
// nothing.
TEST(Recovery, TheOutcomeOfACommitIsWhatTheStoreHolds) {
  const Bytes data = Pattern(9, 1);
  size_t failures = 0;
  size_t successes = 0;
  for (FaultyEnv::Op op : {FaultyEnv::Op::Write, FaultyEnv::Op::Flush, FaultyEnv::Op::SetEnd,
                           FaultyEnv::Op::Create, FaultyEnv::Op::Remove, FaultyEnv::Op::Read}) {
    for (uint64_t nth = 1; nth <= 6; ++nth) {
      SCOPED_TRACE(testing::Message() << "call kind " << static_cast<int>(op) << ", call " << nth);
      FaultyEnv env;
      Bytes before;
      bool stood = false;
      {
        TestStore store(env);
        ASSERT_TRUE(store.IsOpen());
        before = env.Contents(kPath);
        env.FailNth(op, nth);
        stood = store.Add(data.data(), 9) != FreeId;
        if (!stood) {
          EXPECT_EQ(env.Contents(kPath), before);
          EXPECT_EQ(env.DurableContents(kPath), before);
        }
      }
      env.ClearFaults();
      TestStore next(env);
      ASSERT_TRUE(next.IsOpen());
      EXPECT_FALSE(env.Exists(kJournal));
      EXPECT_EQ(env.Contents(kPath) != before, stood);
      ++(stood ? successes : failures);
    }
  }
  // Both outcomes were met: the faults reached the commit and went past it.
  EXPECT_GT(failures, 0u);
  EXPECT_GT(successes, 0u);
}

TEST(Recovery, AJournalThatCannotBeAppliedKeepsTheStoreShut) {
  HalfChanged h;
  FaultyEnv env;
  env.SetContents(kPath, h.after);
  env.SetContents(kJournal, h.journal);
  env.FailNth(FaultyEnv::Op::Write, 1);
  TestStore store(env, false, false);
  EXPECT_EQ(store.Open(), 0);
  EXPECT_TRUE(env.Exists(kJournal));
  // Once the disk works again, the next open does it.
  EXPECT_EQ(store.Open(), 1);
  EXPECT_EQ(env.Contents(kPath), h.before);
}

TEST(Recovery, ACommittedChangeLeavesNoJournal) {
  FaultyEnv env;
  TestStore store(env);
  const Bytes data = Pattern(9, 1);
  ASSERT_NE(store.Add(data.data(), 9), FreeId);
  EXPECT_FALSE(env.Exists(kJournal));
  EXPECT_EQ(env.DurableContents(kPath), env.Contents(kPath));
}

TEST(Waiting, AStoreHeldByAnotherProcessIsWaitedFor) {
  FaultyEnv env;
  env.SetContents(kPath, EmptyStoreImage());
  env.ReleaseElsewhereAfterSleeps(kPath, 30);
  TestStore store(env);
  EXPECT_TRUE(store.IsOpen());
  EXPECT_EQ(env.counters().sleeps, 30u);
}

TEST(Waiting, TheWaitIsBounded) {
  FaultyEnv env;
  env.SetContents(kPath, EmptyStoreImage());
  env.HoldElsewhere(kPath, true);
  env.SetTick(0xFFFFF000u);  // the wait measures elapsed time across the tick's wrap
  TestStore store(env, false, false);
  EXPECT_EQ(store.Open(), 0);
  const uint64_t sleeps = env.counters().sleeps;
  EXPECT_GE(sleeps, 400u);
  EXPECT_LE(sleeps, 600u);
  EXPECT_EQ(env.Contents(kPath), EmptyStoreImage());
}

TEST(Waiting, EveryOpenOfOneRunSharesOneWait) {
  FaultyEnv env;
  env.SetContents(kPath, EmptyStoreImage());
  env.ReleaseElsewhereAfterSleeps(kPath, 300);  // let go after 3 of the 5 seconds
  {
    TestStore first(env);
    ASSERT_TRUE(first.IsOpen());
  }
  env.HoldElsewhere(kPath, true);
  TestStore second(env, false, false);
  EXPECT_EQ(second.Open(), 0);
  EXPECT_EQ(env.counters().sleeps, 500u);  // the 2 seconds left, not 5 more
  EXPECT_EQ(second.Open(), 0);
  EXPECT_EQ(env.counters().sleeps, 500u);  // the wait is over: one more try, no sleep
  env.HoldElsewhere(kPath, false);
  EXPECT_EQ(second.Open(), 1);  // a store let go is still used at once
}

TEST(Waiting, AStoreHeldInThisProcessFailsAtOnce) {
  FaultyEnv env;
  TestStore holder(env);
  env.ResetCounters();
  TestStore second(env, true);
  EXPECT_FALSE(second.IsOpen());
  EXPECT_EQ(env.counters().sleeps, 0u);
}

// A journal left behind that another program (a virus scanner, an indexer) holds open is waited
// for within the run's one wait, by a writer and by a reader alike; once let go it is obeyed.
TEST(Waiting, AHeldJournalOfAnUnfinishedChangeIsWaitedFor) {
  for (bool readOnly : {false, true}) {
    HalfChanged h;
    FaultyEnv env;
    env.SetContents(kPath, h.after);
    env.SetContents(kJournal, h.journal);
    env.ReleaseElsewhereAfterSleeps(kJournal, 30);
    TestStore store(env, readOnly);
    ASSERT_TRUE(store.IsOpen()) << readOnly;
    EXPECT_EQ(env.counters().sleeps, 30u) << readOnly;
    EXPECT_FALSE(env.Exists(kJournal)) << readOnly;
    EXPECT_EQ(env.Contents(kPath), h.before) << readOnly;
  }
}

// A retired journal whose removal was lost is no unfinished change, but it keeps the next
// journal's name taken: it too is waited for, then removed, and the store kept as it is.
TEST(Waiting, AHeldRetiredJournalIsWaitedForAndRemoved) {
  HalfChanged h;
  FaultyEnv env;
  env.SetContents(kPath, h.before);
  Bytes retired = h.journal;
  rollback_journal::RetiredHeader(retired.data());
  env.SetContents(kJournal, retired);
  env.ReleaseElsewhereAfterSleeps(kJournal, 30);
  TestStore store(env);
  ASSERT_TRUE(store.IsOpen());
  EXPECT_EQ(env.counters().sleeps, 30u);
  EXPECT_FALSE(env.Exists(kJournal));
  EXPECT_EQ(env.Contents(kPath), h.before);
}

// The store and its journal share the one wait: a store let go after 3 s leaves 2 s for its
// journal, and a journal held to the end is told as held, not as an unfinished change.
TEST(Waiting, TheStoreAndItsJournalShareOneWait) {
  HalfChanged h;
  FaultyEnv env;
  env.SetContents(kPath, h.after);
  env.SetContents(kJournal, h.journal);
  env.ReleaseElsewhereAfterSleeps(kPath, 300);
  env.HoldElsewhere(kJournal, true);
  TestStore store(env, false, false);
  EXPECT_EQ(store.Open(), 0);
  EXPECT_EQ(env.counters().sleeps, 500u);
  EXPECT_STREQ(store.FirstFailure().what, rollback_journal::HeldJournalText);
  EXPECT_EQ(store.FirstFailure().file, kJournal);
  // Nothing was touched: the next run that gets the journal rolls the change back.
  EXPECT_EQ(env.Contents(kPath), h.after);
  EXPECT_EQ(env.Contents(kJournal), h.journal);
}

// Only a journal that was read can be called the journal of an unfinished change; one that
// cannot be opened at all may as well be a retired one.
TEST(Recovery, AJournalThatCannotBeOpenedIsNotCalledUnfinished) {
  HalfChanged h;
  FaultyEnv env;
  env.SetContents(kPath, h.after);
  env.SetContents(kJournal, h.journal);
  env.FailNth(FaultyEnv::Op::Open, 2);  // the store's open, then the journal's
  TestStore store(env, false, false);
  EXPECT_EQ(store.Open(), 0);
  EXPECT_STREQ(store.FirstFailure().what, "cannot open the journal");
  EXPECT_EQ(store.FirstFailure().file, kJournal);
  EXPECT_EQ(env.counters().sleeps, 0u);
  EXPECT_EQ(env.Contents(kJournal), h.journal);
}

}  // namespace
}  // namespace store_test

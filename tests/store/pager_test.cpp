// The pager on its own, below any store: what a commit leaves on disk, what an early write
// leaves and takes back, what a failure does to the transaction and the file, and when the
// generation changes. The file here is plain bytes; the pager knows nothing of their meaning.
#include "store/pager/pager.h"

#include <gtest/gtest.h>

#include <string>

#include "store/pager/rollback_journal.h"
#include "tests/store/store_test_util.h"

namespace store_test {
namespace {

using support::FaultyEnv;

constexpr uint32_t kPage = PendingWrites::PageSize;

Bytes Numbered(uint32_t size) {
  Bytes bytes(size);
  for (uint32_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 7u + 3u);
  return bytes;
}

class PagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    env.SetContents("s", original);
    bool created = true;
    ASSERT_TRUE(pager.Open(false, Pager::NewStore{0, kSignature, 20}, created));
    EXPECT_FALSE(created);
    EXPECT_EQ(pager.CurrentState(), Pager::State::Idle);
  }

  // Writes one byte at each offset, as one change each.
  bool WriteEach(std::initializer_list<uint32_t> offsets, uint8_t value) {
    for (uint32_t offset : offsets) {
      if (!pager.Write(offset, &value, 1)) return false;
    }
    return true;
  }

  Bytes With(std::initializer_list<uint32_t> offsets, uint8_t value) const {
    Bytes bytes = original;
    for (uint32_t offset : offsets) bytes[offset] = value;
    return bytes;
  }

  FaultyEnv env;
  const Bytes original = Numbered(8 * kPage);
  Pager pager{env, "s"};
};

TEST_F(PagerTest, ACommitLeavesTheChangesOnDiskAndNoJournal) {
  pager.Begin();
  EXPECT_EQ(pager.CurrentState(), Pager::State::InTransaction);
  ASSERT_TRUE(WriteEach({10, 3 * kPage + 1}, 0xAA));
  ASSERT_TRUE(pager.SetSize(6 * kPage));
  // Inside the transaction the pager reads what the commit will write; the file is untouched.
  uint8_t seen = 0;
  ASSERT_TRUE(pager.Read(10, &seen, 1));
  EXPECT_EQ(seen, 0xAA);
  EXPECT_EQ(env.Contents("s"), original);

  EXPECT_EQ(pager.End(true), Pager::Outcome::Committed);
  EXPECT_EQ(pager.CurrentState(), Pager::State::Idle);
  Bytes expected = With({10, 3 * kPage + 1}, 0xAA);
  expected.resize(6 * kPage);
  EXPECT_EQ(env.DurableContents("s"), expected);
  EXPECT_FALSE(env.Exists(rollback_journal::PathFor("s")));
}

TEST_F(PagerTest, NestedBracketsCommitOnlyAtTheOutermostEnd) {
  pager.Begin();
  pager.Begin();
  ASSERT_TRUE(WriteEach({5}, 0x11));
  EXPECT_FALSE(pager.EndsOutermost());
  EXPECT_EQ(pager.End(true), Pager::Outcome::Joined);
  EXPECT_EQ(env.Contents("s"), original);
  EXPECT_TRUE(pager.EndsOutermost());
  EXPECT_EQ(pager.End(true), Pager::Outcome::Committed);
  EXPECT_EQ(env.DurableContents("s"), With({5}, 0x11));
}

TEST_F(PagerTest, AnEarlyWriteIsOnDiskBehindItsJournalAndAFailedEndPutsItBack) {
  pager.LimitPending(2 * kPage);
  pager.Begin();
  // The third page touched outgrows the limit: the pages go to the file before the commit.
  ASSERT_TRUE(WriteEach({1, kPage + 1, 2 * kPage + 1}, 0x55));
  EXPECT_EQ(pager.CurrentState(), Pager::State::WrittenEarly);
  EXPECT_EQ(env.Contents("s"), With({1, kPage + 1, 2 * kPage + 1}, 0x55));
  EXPECT_TRUE(env.Exists(rollback_journal::PathFor("s")));
  EXPECT_TRUE(pager.HasPendingChanges());

  const uint64_t before = pager.Generation();
  EXPECT_EQ(pager.End(false), Pager::Outcome::Discarded);
  EXPECT_NE(pager.Generation(), before);
  EXPECT_EQ(pager.CurrentState(), Pager::State::Idle);
  EXPECT_EQ(env.DurableContents("s"), original);
  EXPECT_FALSE(env.Exists(rollback_journal::PathFor("s")));
}

TEST_F(PagerTest, AnEarlyWriteThatCommitsLeavesEveryChange) {
  pager.LimitPending(2 * kPage);
  pager.Begin();
  ASSERT_TRUE(WriteEach({1, kPage + 1, 2 * kPage + 1, 5 * kPage}, 0x66));
  EXPECT_EQ(pager.End(true), Pager::Outcome::Committed);
  EXPECT_EQ(env.DurableContents("s"), With({1, kPage + 1, 2 * kPage + 1, 5 * kPage}, 0x66));
  EXPECT_FALSE(env.Exists(rollback_journal::PathFor("s")));
}

TEST_F(PagerTest, AFailedWriteFailsTheTransactionGivesTheFileUpAndIsTold) {
  pager.LimitPending(kPage);
  pager.Begin();
  ASSERT_TRUE(WriteEach({1}, 0x77));
  // The early write of the next page cannot reach the file (or its journal).
  env.FailNth(FaultyEnv::Op::Write, 1);
  const uint64_t before = pager.Generation();
  EXPECT_FALSE(WriteEach({kPage + 1}, 0x77));
  EXPECT_EQ(pager.CurrentState(), Pager::State::Failed);
  EXPECT_FALSE(pager.IsOpen());
  EXPECT_NE(pager.Generation(), before);
  // A failed transaction takes no more changes, and its end discards it.
  EXPECT_FALSE(WriteEach({3}, 0x77));
  EXPECT_EQ(pager.End(true), Pager::Outcome::Discarded);
  EXPECT_EQ(pager.CurrentState(), Pager::State::Closed);
  EXPECT_EQ(env.DurableContents("s"), original);
  ASSERT_TRUE(pager.FirstFailure().Happened());
  EXPECT_EQ(std::string(pager.FirstFailure().what).rfind("cannot write", 0), 0u)
      << pager.FirstFailure().what;
}

TEST_F(PagerTest, AnInnerFailureDiscardsTheWholeTransaction) {
  pager.Begin();
  ASSERT_TRUE(WriteEach({7}, 0x12));
  pager.Begin();
  EXPECT_EQ(pager.End(false), Pager::Outcome::Joined);
  EXPECT_EQ(pager.CurrentState(), Pager::State::Failed);
  EXPECT_EQ(pager.End(true), Pager::Outcome::Discarded);
  EXPECT_EQ(pager.CurrentState(), Pager::State::Idle);
  EXPECT_EQ(env.Contents("s"), original);
}

TEST_F(PagerTest, TheGenerationChangesAtEveryDropAndOnlyThen) {
  const uint64_t opened = pager.Generation();
  pager.Begin();
  ASSERT_TRUE(WriteEach({2}, 0x21));
  EXPECT_EQ(pager.End(true), Pager::Outcome::Committed);
  // A commit drops nothing: what a cache above holds is what the file holds.
  EXPECT_EQ(pager.Generation(), opened);

  pager.Begin();
  ASSERT_TRUE(WriteEach({2}, 0x22));
  EXPECT_EQ(pager.End(false), Pager::Outcome::Discarded);
  const uint64_t discarded = pager.Generation();
  EXPECT_NE(discarded, opened);

  pager.Close();
  EXPECT_EQ(pager.CurrentState(), Pager::State::Closed);
  const uint64_t closed = pager.Generation();
  EXPECT_NE(closed, discarded);
  bool created = false;
  ASSERT_TRUE(pager.Open(false, Pager::NewStore{0, kSignature, 20}, created));
  EXPECT_NE(pager.Generation(), closed);
}

TEST_F(PagerTest, BeginOnAClosedFileFailsAndNothingCanBeWritten) {
  pager.Close();
  pager.Begin();
  EXPECT_EQ(pager.CurrentState(), Pager::State::Failed);
  EXPECT_FALSE(WriteEach({1}, 0x31));
  EXPECT_EQ(pager.End(true), Pager::Outcome::Discarded);
  EXPECT_EQ(pager.CurrentState(), Pager::State::Closed);
}

}  // namespace
}  // namespace store_test

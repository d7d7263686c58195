// The rollback journal: encoded and decoded whole, refused when torn or foreign, applied to put a
// store's bytes and size back.
#include "store/pager/rollback_journal.h"

#include <gtest/gtest.h>

#include "tests/support/faulty_env.h"

namespace {

using Bytes = std::vector<uint8_t>;
using rollback_journal::SavedSpan;

TEST(RollbackJournal, PublishedPieceByPieceItHoldsTheBytesEncodeGives) {
  // A store larger than the pieces the journal is written in, with spans that cross pieces,
  // one of no bytes, and one that ends the file.
  Bytes store(200000);
  for (size_t i = 0; i < store.size(); ++i) store[i] = static_cast<uint8_t>(i * 31 + (i >> 9));
  const std::vector<rollback_journal::Extent> extents = {
      {5, 3}, {100, 0}, {1000, 70000}, {70999, 1}, {80000, 120000}};
  support::FaultyEnv env;
  env.SetContents("store", store);
  platform::OpenError error = platform::OpenError::None;
  auto file = env.OpenExisting("store", platform::OpenMode::ReadOnly, error);
  ASSERT_TRUE(file);
  ASSERT_TRUE(rollback_journal::Publish(env, "store-journal", *file, 200000, extents, error));
  std::vector<SavedSpan> spans;
  for (const auto& e : extents) {
    spans.push_back(
        SavedSpan{e.offset, Bytes(store.begin() + e.offset, store.begin() + e.offset + e.length)});
  }
  EXPECT_EQ(env.Contents("store-journal"), rollback_journal::Encode(200000, spans));
  // And a journal that cannot be read from the store is not published at all.
  ASSERT_FALSE(
      rollback_journal::Publish(env, "other-journal", *file, 200000, {{199999, 2}}, error));
  EXPECT_FALSE(env.Exists("other-journal"));
}

TEST(RollbackJournal, RoundTripsAndRefusesEveryDamagedForm) {
  const std::vector<SavedSpan> spans = {{16, {1, 2, 3}}, {300, {}}, {400, {9, 8}}};
  const Bytes journal = rollback_journal::Encode(500, spans);
  uint32_t size = 0;
  std::vector<SavedSpan> decoded;
  ASSERT_TRUE(rollback_journal::Decode(journal, size, decoded));
  EXPECT_EQ(size, 500u);
  ASSERT_EQ(decoded.size(), 3u);
  EXPECT_EQ(decoded[2].offset, 400u);
  EXPECT_EQ(decoded[2].bytes, (Bytes{9, 8}));

  // Cut short anywhere, or any byte changed: not a journal.
  for (size_t cut = 0; cut < journal.size(); ++cut) {
    EXPECT_FALSE(
        rollback_journal::Decode(Bytes(journal.begin(), journal.begin() + cut), size, decoded))
        << cut;
  }
  for (size_t at = 0; at < journal.size(); ++at) {
    Bytes damaged = journal;
    damaged[at] ^= 0x40;
    EXPECT_FALSE(rollback_journal::Decode(damaged, size, decoded)) << at;
  }
  Bytes longer = journal;
  longer.push_back(0);
  EXPECT_FALSE(rollback_journal::Decode(longer, size, decoded));
  // A span outside the old size cannot be the store's.
  EXPECT_FALSE(
      rollback_journal::Decode(rollback_journal::Encode(10, {{8, {1, 2, 3}}}), size, decoded));
}

TEST(RollbackJournal, RollBackRestoresBytesAndSize) {
  support::FaultyEnv env;
  env.SetContents("s", Bytes(40, 0xEE));
  platform::OpenError error;
  auto store = env.OpenExisting("s", platform::OpenMode::ReadWrite, error);
  ASSERT_TRUE(store);
  ASSERT_TRUE(rollback_journal::RollBack(*store, 12, {{2, {1, 2}}, {10, {7, 7}}}));
  EXPECT_EQ(env.Contents("s"), (Bytes{0xEE, 0xEE, 1, 2, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 7, 7}));
  EXPECT_EQ(env.DurableContents("s"), env.Contents("s"));
}

}  // namespace

// The rollback journal: encoded and decoded whole, refused when torn or foreign, applied to put a
// store's bytes and size back.
#include <gtest/gtest.h>

#include "platform/memory_env.h"
#include "store/rollback_journal.h"

namespace {

using Bytes = std::vector<uint8_t>;
using rollback_journal::SavedSpan;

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
    EXPECT_FALSE(rollback_journal::Decode(Bytes(journal.begin(), journal.begin() + cut), size,
                                          decoded))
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
  EXPECT_FALSE(rollback_journal::Decode(rollback_journal::Encode(10, {{8, {1, 2, 3}}}), size,
                                        decoded));
}

TEST(RollbackJournal, RollBackRestoresBytesAndSize) {
  platform::MemoryEnv env;
  env.SetContents("s", Bytes(40, 0xEE));
  platform::OpenError error;
  auto store = env.OpenExisting("s", platform::OpenMode::ReadWrite, error);
  ASSERT_TRUE(store);
  ASSERT_TRUE(rollback_journal::RollBack(*store, 12, {{2, {1, 2}}, {10, {7, 7}}}));
  EXPECT_EQ(env.Contents("s"), (Bytes{0xEE, 0xEE, 1, 2, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 7, 7}));
  EXPECT_EQ(env.DurableContents("s"), env.Contents("s"));
}

}  // namespace

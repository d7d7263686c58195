// The rollback journal: encoded and decoded whole, refused when torn or foreign, applied to put a
// store's bytes and size back.
#include "store/pager/rollback_journal.h"

#include <gtest/gtest.h>

#include "tests/support/faulty_env.h"

namespace {

using Bytes = std::vector<uint8_t>;
using rollback_journal::SavedSpan;

TEST(RollbackJournal, PublishedAndAppendedPieceByPieceItHoldsTheBytesEncodeGives) {
  // A store larger than the pieces the journal is written in, with spans that cross pieces,
  // one of no bytes, and one that ends the file. Spans less than a page apart are read in one go
  // (up to 64 KiB): here small ones close together, one just too far from the last, and one
  // close to a span too long to join.
  Bytes store(200000);
  for (size_t i = 0; i < store.size(); ++i) store[i] = static_cast<uint8_t>(i * 31 + (i >> 9));
  const std::vector<rollback_journal::Extent> extents = {
      {5, 3},       {100, 0},    {1000, 70000}, {70999, 1},     {71500, 200},
      {71900, 300}, {76296, 50}, {79990, 5},    {80000, 120000}};
  support::FaultyEnv env;
  env.SetContents("store", store);
  platform::OpenError error = platform::OpenError::None;
  auto file = env.OpenExisting("store", platform::OpenMode::ReadOnly, error);
  ASSERT_TRUE(file);
  rollback_journal::Published published;
  auto journal =
      rollback_journal::Publish(env, "store-journal", *file, 200000, extents, error, &published);
  ASSERT_TRUE(journal);
  const auto saved = [&store](const std::vector<rollback_journal::Extent>& from) {
    std::vector<SavedSpan> spans;
    for (const auto& e : from) {
      spans.push_back(SavedSpan{
          e.offset, Bytes(store.begin() + e.offset, store.begin() + e.offset + e.length)});
    }
    return spans;
  };
  EXPECT_EQ(env.Contents("store-journal"), rollback_journal::Encode(200000, saved(extents)));
  // A later part, sealed in the one pass that writes it, and one more after it.
  const std::vector<rollback_journal::Extent> later = {{8, 2}, {2000, 66000}, {150000, 40}};
  const std::vector<rollback_journal::Extent> last = {{3, 1}};
  uint64_t seal = rollback_journal::SealOf(published.header, true);
  uint32_t end = published.size;
  ASSERT_TRUE(rollback_journal::Append(*journal, *file, later, end, seal));
  ASSERT_TRUE(rollback_journal::Append(*journal, *file, last, end, seal));
  const Bytes expected =
      rollback_journal::EncodeParts(200000, {saved(extents), saved(later), saved(last)});
  EXPECT_EQ(env.Contents("store-journal"), expected);
  EXPECT_EQ(end, expected.size());
  // And a journal that cannot be read from the store is not published at all.
  ASSERT_FALSE(
      rollback_journal::Publish(env, "other-journal", *file, 200000, {{199999, 2}}, error));
  EXPECT_FALSE(env.Exists("other-journal"));
  // Nor one whose readable span lies close to one that is not, read with it.
  ASSERT_FALSE(rollback_journal::Publish(env, "other-journal", *file, 200000,
                                         {{199000, 10}, {199999, 2}}, error));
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
  // A span outside the old size cannot be the store's.
  EXPECT_FALSE(
      rollback_journal::Decode(rollback_journal::Encode(10, {{8, {1, 2, 3}}}), size, decoded));
}

TEST(RollbackJournal, LaterPartsCountUpToTheFirstThatIsNotWholeAndSealed) {
  const std::vector<std::vector<SavedSpan>> parts = {
      {{16, {1, 2, 3}}}, {{100, {4, 5}}, {200, {}}}, {{300, {6}}}};
  const Bytes journal = rollback_journal::EncodeParts(500, parts);
  const size_t firstEnd = rollback_journal::Encode(500, parts[0]).size();
  const size_t secondEnd = rollback_journal::EncodeParts(500, {parts[0], parts[1]}).size();
  uint32_t size = 0;
  std::vector<SavedSpan> decoded;
  // Put back last part first.
  ASSERT_TRUE(rollback_journal::Decode(journal, size, decoded));
  EXPECT_EQ(size, 500u);
  ASSERT_EQ(decoded.size(), 4u);
  EXPECT_EQ(decoded[0].offset, 300u);
  EXPECT_EQ(decoded[1].offset, 100u);
  EXPECT_EQ(decoded[3].offset, 16u);
  auto partsKept = [&](const Bytes& bytes) -> int {
    if (!rollback_journal::Decode(bytes, size, decoded)) return 0;
    int count = 0;
    for (const SavedSpan& span : decoded)
      count += span.offset == 16 || span.offset == 100 || span.offset == 300;
    return count;
  };
  // A crash while a later part was written leaves it torn: the journal ends before it. Anything
  // after the first part is taken only as far as it is whole.
  for (size_t cut = firstEnd; cut <= journal.size(); ++cut) {
    const int expected = cut < secondEnd ? 1 : cut < journal.size() ? 2 : 3;
    EXPECT_EQ(partsKept(Bytes(journal.begin(), journal.begin() + cut)), expected) << cut;
  }
  for (size_t at = 0; at < journal.size(); ++at) {
    Bytes damaged = journal;
    damaged[at] ^= 0x40;
    const int expected = at < firstEnd ? 0 : at < secondEnd ? 1 : 2;
    EXPECT_EQ(partsKept(damaged), expected) << at;
  }
  // A later part sealed after another part than the one it follows is not the journal's.
  Bytes foreign = rollback_journal::EncodeParts(500, {{{16, {9, 9, 9}}}, parts[1]});
  Bytes spliced = rollback_journal::Encode(500, parts[0]);
  spliced.insert(spliced.end(), foreign.begin() + static_cast<std::ptrdiff_t>(firstEnd),
                 foreign.end());
  EXPECT_EQ(partsKept(spliced), 1);
  Bytes longer = journal;
  longer.push_back(0);
  EXPECT_EQ(partsKept(longer), 3);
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

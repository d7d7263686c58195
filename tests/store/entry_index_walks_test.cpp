// The entry index's walks answer exactly what a scan of its entries from the same position
// would, also where a walk that found nothing left what it saw of the whole chain for the next
// lookups, and after the entries changed under that knowledge.
#include <gtest/gtest.h>

#include <vector>

#include "store/index/entry_index.h"

namespace {

constexpr uint32_t E = 4;

IndexEntry Record(RecordId id, uint32_t offset, uint32_t length) {
  return IndexEntry{id, offset, length};
}
IndexEntry Free(uint32_t offset, uint32_t length) { return IndexEntry{FreeId, offset, length}; }
IndexEntry Empty() { return IndexEntry{}; }

// The scan the index stands for: the first position from start whose entry matches.
template <typename Matches>
bool Scan(const std::vector<IndexEntry>& entries, uint64_t start, Matches matches, uint64_t& at) {
  for (uint64_t p = start; p < entries.size(); ++p) {
    if (matches(entries[p])) {
      at = p;
      return true;
    }
  }
  return false;
}

void ExpectLikeTheScan(EntryIndex& index, const char* when) {
  SCOPED_TRACE(when);
  const std::vector<IndexEntry> entries = index.Entries();
  for (uint64_t start = 0; start <= entries.size(); ++start) {
    for (RecordId id : {RecordId{1}, RecordId{5}, RecordId{9}, RecordId{200}, RecordId{7000}}) {
      uint64_t want = 0, got = 0;
      const bool found = Scan(
          entries, start, [id](const IndexEntry& e) { return e.id == id && e.offset != 0; }, want);
      ASSERT_EQ(index.FindRecord(id, start, got), found) << "id " << id << " from " << start;
      if (found) {
        EXPECT_EQ(got, want);
      }
    }
    for (uint32_t n : {0u, 40u, 50u, 60u, 100u, 101u}) {
      uint64_t want = 0, got = 0;
      const bool found = Scan(
          entries, start,
          [n](const IndexEntry& e) { return e.id == FreeId && e.offset != 0 && e.length >= n; },
          want);
      ASSERT_EQ(index.FindFreeExtent(n, start, got), found) << n << " bytes from " << start;
      if (found) {
        EXPECT_EQ(got, want);
      }
    }
    uint64_t want = 0, got = 0;
    const bool found = Scan(
        entries, start, [](const IndexEntry& e) { return e.id == FreeId && e.offset == 0; }, want);
    ASSERT_EQ(index.FindEmptySlot(start, got), found) << "empty slot from " << start;
    if (found) {
      EXPECT_EQ(got, want);
    }
  }
}

TEST(EntryIndexWalks, AnswerAsTheScanBeforeAndAfterAWalkThatSawEveryEntryAndAfterChanges) {
  EntryIndex index;
  index.SetAcceleration(EntryIndex::Acceleration::Never);
  index.Adopt(E, {100, 600}, {600, 0},
              {Record(5, 200, 10), Free(210, 50), Record(9, 260, 10), Empty(),  //
               Record(1, 300, 10), Empty(), Free(400, 40), Empty()});
  ExpectLikeTheScan(index, "as adopted");

  // A walk from the first entry for an id that no record has sees every entry.
  uint64_t at = 0;
  ASSERT_FALSE(index.FindRecord(7000, 0, at));
  ExpectLikeTheScan(index, "after a walk that found nothing");

  // A block changes: a higher id, a longer free extent, no empty slot left in it.
  std::vector<uint8_t> block(BlockSizeFor(E));
  FillEmptyBlock(block.data(), E);
  PutEntry(block.data(), 0, Record(200, 700, 10));
  PutEntry(block.data(), 1, Free(710, 100));
  PutEntry(block.data(), 2, Record(1, 300, 10));
  PutEntry(block.data(), 3, Free(400, 40));
  index.UpdateBlock(1, block.data());
  ExpectLikeTheScan(index, "after a block changed");
  ASSERT_FALSE(index.FindRecord(7000, 0, at));
  ExpectLikeTheScan(index, "after another walk that found nothing");

  // A block more at the end, and then none.
  FillEmptyBlock(block.data(), E);
  index.AppendBlock(900, block.data());
  ExpectLikeTheScan(index, "after a block was added");
  index.TruncateAfter(0);
  ASSERT_FALSE(index.FindRecord(7000, 0, at));
  ExpectLikeTheScan(index, "after the chain was cut to one block");
}

}  // namespace

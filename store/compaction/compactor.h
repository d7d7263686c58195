// Compactor: what a compaction makes of a chain's entries, in memory, with no I/O. Surplus
// blocks are released from the chain's end (one for every E + 1 empty slots met), every entry is
// sorted (records by id, then free extents by offset, then empty slots; compaction_order.h),
// touching free extents are merged, and free space at the file's end is to be cut off. The caller
// applies the result: the entry index takes it in memory, or a store without one writes it.
//
// Its cost follows what changed since the last compaction where the entry index kept that
// compaction's mark (SinceMark); otherwise the whole chain is sorted (Whole). Both give the bytes
// of the format's heap sort exactly: SinceMark declines, changing nothing, where it cannot tell
// them, and Whole falls back to the heap sort itself.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "store/format/store_format.h"
#include "store/index/entry_index.h"

struct CompactionResult {
  // Blocks the chain keeps, from the first; the rest are released.
  uint64_t kept = 0;
  // When relinked, the kept blocks' links (kept of them); otherwise they stay as they are.
  bool relinked = false;
  std::vector<uint32_t> links;
  // The kept blocks whose entries or link change, ascending, and their new entries: E for each,
  // in the same order (the whole compaction's result).
  std::vector<uint64_t> changedBlocks;
  std::vector<IndexEntry> blockEntries;
  // The file is to end at cutAt.
  bool cut = false;
  uint32_t cutAt = 0;
  // Whether the next compaction may start from this one's result (the order alone placed every
  // entry), and how many entries from the first are records then.
  bool markable = false;
  uint64_t leadingRecords = 0;
  // From the mark (SinceMark; tail is not null) the result is no blocks but moves: the runs of
  // entries among the leading records that land elsewhere than they stand (all others stay), the
  // added entries they take from, and the tail that follows the records (the compactor's own
  // arrays, valid until its next compaction).
  std::vector<EntryIndex::MovedRun> movedRuns;
  const std::vector<IndexEntry>* added = nullptr;
  const std::vector<IndexEntry>* tail = nullptr;
};

class Compactor {
 public:
  // Whether a compaction would leave the chain exactly as it is. Most opens meet a store that is
  // compact already, and this costs one look at each entry.
  static bool IsCompact(const std::vector<IndexEntry>& entries, uint32_t entriesPerBlock,
                        uint64_t blocks, uint32_t fileSize);

  // How many entries from the first are records, in entries in the order of the sort: what a
  // compaction's mark notes.
  static uint64_t LeadingRecords(const IndexEntry* entries, uint64_t n);

  // The compaction of the chain now, from the mark of the last one: only the entries that
  // changed since are sorted and merged in among the records still in place, and only blocks
  // that something lands in are compared. False, with result unspecified, when that cannot give
  // exactly what the whole compaction gives (no mark, blocks to release, entries equal for the
  // order that differ).
  bool SinceMark(const std::vector<IndexEntry>& now, const EntryIndex::Mark& mark,
                 uint32_t entriesPerBlock, uint32_t fileSize, CompactionResult& result);

  // The compaction of the whole chain: links and entries in chain order.
  void Whole(const std::vector<uint32_t>& links, const std::vector<IndexEntry>& entries,
             uint32_t entriesPerBlock, uint32_t blockSize, uint32_t fileSize,
             CompactionResult& result);

 private:
  using Move = EntryIndex::MovedRun;
  // Working arrays, kept from one compaction to the next so that a merge that compacts again
  // and again reuses the same memory.
  std::vector<IndexEntry> sorted;
  std::vector<IndexEntry> scratch;
  std::vector<IndexEntry> tail;
  std::vector<IndexEntry> freed;
  std::vector<EntryIndex::Before> changes;
  std::vector<uint64_t> changed;
  std::vector<Move> moved;
};

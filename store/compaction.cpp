// Compaction: surplus blocks are released from the chain's end, all entries are sorted (records
// by id, then free extents by offset, then empty slots; compaction_order.h), touching free
// extents are merged, free space at the file's end is cut off, and the blocks that changed are
// written back. Record bytes are never read or written. The chain comes from the entry index,
// which then takes the changed blocks in.
#include <algorithm>
#include <cstring>
#include <vector>

#include "store/compaction_order.h"
#include "store/record_store.h"

namespace {

using compaction_order::ComesBefore;
using compaction_order::HeapSort;
using compaction_order::IsEmptySlot;
using compaction_order::IsFreeExtent;
using compaction_order::OrderFewAstray;
using compaction_order::SameBytes;
using compaction_order::SortEntries;

// Copies the chain's entries and links, releasing one block from the end of the chain for every
// E + 1 empty slots met, visiting the slots of every block, released ones included; the counting
// bounds the releases to B - 1. Returns how many blocks are kept.
uint64_t CopyReleasingSurplus(const std::vector<IndexEntry>& original,
                              const std::vector<uint32_t>& links, std::vector<IndexEntry>& entries,
                              std::vector<uint32_t>& next, uint32_t entriesPerBlock,
                              uint32_t blockSize) {
  next.assign(links.begin(), links.end());
  entries.assign(original.begin(), original.end());
  uint64_t kept = next.size();
  uint64_t emptyCount = 0;
  for (IndexEntry& e : entries) {
    if (IsEmptySlot(e) && ++emptyCount == static_cast<uint64_t>(entriesPerBlock) + 1 &&
        kept >= 2) {
      --kept;
      e.offset = next[kept - 1];
      e.length = blockSize;
      next[kept - 1] = 0;
      emptyCount = 0;
    }
  }
  return kept;
}

// Whether the entries of one block are the same in both arrays. An entry is three 32-bit
// numbers and nothing else, so the arrays compare as bytes.
bool SameEntries(const IndexEntry* a, const IndexEntry* b, uint32_t count) {
  static_assert(sizeof(IndexEntry) == 3 * sizeof(uint32_t), "IndexEntry has no padding");
  return std::memcmp(a, b, sizeof(IndexEntry) * count) == 0;
}

// Whether the compaction would leave the chain exactly as it is: no block to release, the
// entries in order already (equal ones alike byte for byte, so that the heap sort could not
// move them), no two free extents touching and no free space at the file's end. Most opens meet
// a store that is compact already, and this costs one look at each entry.
bool IsCompact(const std::vector<IndexEntry>& entries, uint32_t entriesPerBlock, uint64_t blocks,
               uint32_t fileSize) {
  uint64_t emptySlots = 0;
  const IndexEntry* run = nullptr;
  for (uint64_t n = 0; n < entries.size(); ++n) {
    const IndexEntry& e = entries[n];
    if (IsEmptySlot(e)) ++emptySlots;
    if (n > 0) {
      const IndexEntry& before = entries[n - 1];
      if (ComesBefore(e, before)) return false;
      if (!ComesBefore(before, e) && !SameBytes(before, e)) return false;
    }
    if (IsFreeExtent(e)) {
      if (run && run->offset + run->length == e.offset) return false;
      run = &e;
    }
  }
  if (blocks >= 2 && emptySlots > entriesPerBlock) return false;
  return !run || run->offset + run->length < fileSize;
}

}  // namespace

int RecordStore::Compact() {
  if (readOnly) return 0;
  if (!Open()) return 0;
  StoreLockGuard guard(lock);
  BeginChange();
  const uint32_t E = entriesPerBlock;

  uint32_t fileSize = 0;
  if (!pager.Size(fileSize)) {
    EndChange(true);
    Close();
    return 0;
  }
  // The chain as it is: the entry index holds it as the file does. Only a store that scans for
  // every lookup, or a chain too long to index, reads it from the file again; a chain that
  // cannot be read in full, or that loops, is left exactly as it is.
  if (index.Enabled()) index.Sync(Shape());
  const bool fromIndex = index.Holds();
  std::vector<uint32_t> readPositions;
  std::vector<uint32_t> readLinks;
  std::vector<IndexEntry> readEntries;
  if (!fromIndex &&
      CopyChain([this](uint32_t offset,
                       uint8_t* bytes) { return pager.Read(offset, bytes, blockSize); },
                Shape(), fileSize, UINT64_MAX, readPositions, readLinks,
                readEntries) != ChainWalk::Whole) {
    // As for any scan that cannot follow the chain, the file is given up.
    CloseFile();
    EndChange(true);
    Close();
    return 0;
  }
  const std::vector<uint32_t>& positions =
      fromIndex ? index.Chain().BlockOffsets() : readPositions;
  const std::vector<uint32_t>& links = fromIndex ? index.Chain().BlockNexts() : readLinks;
  const std::vector<IndexEntry>& original = fromIndex ? index.Chain().Entries() : readEntries;
  const uint64_t B = positions.size();
  const uint64_t N = B * E;
  if (IsCompact(original, E, B, fileSize)) {
    EndChange(true);
    Close();
    return 0;
  }

  // The working copy is kept between compactions, so that a merge that compacts again and
  // again reuses the same memory.
  std::vector<uint32_t> next;
  std::vector<IndexEntry>& entries = compactionEntries;
  uint64_t kept = B;
  if (OrderFewAstray(original, E, B, entries)) {
    next = links;
  } else {
    kept = CopyReleasingSurplus(original, links, entries, next, E, blockSize);
    if (!SortEntries(entries.data(), N, compactionScratch)) {
      kept = CopyReleasingSurplus(original, links, entries, next, E, blockSize);
      if (N >= 2) HeapSort(entries.data(), N);
    }
  }

  // Merge touching free extents into the run before them; the emptied slot stays where it is.
  IndexEntry* run = nullptr;
  for (IndexEntry& e : entries) {
    if (!IsFreeExtent(e)) continue;
    if (run && run->offset + run->length == e.offset) {
      run->length += e.length;
      e = IndexEntry{};
    } else {
      run = &e;
    }
  }

  // Trim: the last run is the free space with the highest offset.
  const uint32_t end = fileSize;
  if (run && run->offset + run->length >= end) {
    // A failed cut leaves the bytes in the file, no longer listed as free. A run that begins
    // behind the end (only a damaged file has one) is dropped without growing the file to it.
    if (run->offset < end) pager.SetSize(run->offset);
    run->offset = 0;
    run->length = 0;
  }

  // Write back the kept blocks whose bytes changed; a compact store costs no write at all.
  // Entries move between blocks here, so block by block the chain passes through states where
  // an entry is in two blocks or in none: the index takes the changed blocks in together
  // afterwards instead, so the blocks are written without the index following each.
  std::vector<uint64_t> changedBlocks;
  for (uint64_t k = 0; k < kept; ++k) {
    const uint64_t first = k * E;
    if (next[k] == links[k] && SameEntries(&entries[first], &original[first], E)) continue;
    SetBlockNext(block.data(), next[k]);
    for (uint32_t i = 0; i < E; ++i) PutEntry(block.data(), i, entries[first + i]);
    loadedBlockOffset = positions[k];
    WriteCachedBlock();
    changedBlocks.push_back(k);
  }
  loadedBlockOffset = 0;

  // A write-back cut short is undone whole with the transaction, and the file given up: the
  // pager's generation has changed, so the index is built again on its next use.
  if (pager.IsOpen()) {
    if (fromIndex) {
      index.TakeCompacted(kept, next, entries, changedBlocks);
    } else if (kept * E <= EntryIndex::MaxIndexedEntries) {
      std::vector<IndexEntry> chain(entries.begin(), entries.begin() + kept * E);
      readPositions.resize(kept);
      next.resize(kept);
      index.Adopt(E, std::move(readPositions), std::move(next), std::move(chain));
    } else {
      index.Drop();
    }
  }
  Rewind();
  EndChange(true);
  Close();
  return 0;
}

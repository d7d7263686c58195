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
    if (IsEmptySlot(e) && ++emptyCount == static_cast<uint64_t>(entriesPerBlock) + 1 && kept >= 2) {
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

// Merges touching free extents into the run before them (the emptied slot stays where it is)
// and cuts free space at the file's end off, in entries in the order of the sort. No free
// extent may lie before entries. Returns the last run (null: none), already cut off.
void MergeAndTrim(IndexEntry* entries, uint64_t n, uint32_t fileSize, Pager& pager) {
  IndexEntry* run = nullptr;
  for (uint64_t i = 0; i < n; ++i) {
    IndexEntry& e = entries[i];
    if (!IsFreeExtent(e)) continue;
    if (run && run->offset + run->length == e.offset) {
      run->length += e.length;
      e = IndexEntry{};
    } else {
      run = &e;
    }
  }
  // The last run is the free space with the highest offset.
  if (run && run->offset + run->length >= fileSize) {
    // A failed cut leaves the bytes in the file, no longer listed as free. A run that begins
    // behind the end (only a damaged file has one) is dropped without growing the file to it.
    if (run->offset < fileSize) pager.SetSize(run->offset);
    run->offset = 0;
    run->length = 0;
  }
}

// How many entries from the first are records, in entries in the order of the sort.
uint64_t LeadingRecords(const IndexEntry* entries, uint64_t n) {
  return static_cast<uint64_t>(
      std::partition_point(entries, entries + n,
                           [](const IndexEntry& e) { return e.id != FreeId; }) -
      entries);
}

}  // namespace

bool RecordStore::CompactSinceMark(uint32_t fileSize) {
  const EntryIndex& chain = index.Chain();
  const std::vector<IndexEntry>& now = chain.Entries();
  const uint32_t E = entriesPerBlock;
  const uint64_t n = now.size();
  const uint64_t marked = chain.MarkedSize();
  const uint64_t lead = chain.MarkedRecords();
  if (!chain.Marked() || n < marked || lead > marked || n % E != 0) return false;
  const uint64_t blocks = n / E;
  auto before = [](const IndexEntry& a, const IndexEntry& b) { return ComesBefore(a, b); };
  auto ordered = [](const IndexEntry& a, const IndexEntry& b) {
    return ComesBefore(a, b) || SameBytes(a, b);
  };

  // What changed since the mark: every position whose entry differs from the mark's (the first
  // note of a position holds its entry then) and every position behind the mark, ascending.
  std::vector<EntryIndex::Before>& changes = compactionChanges;
  changes.assign(chain.ChangedSinceMark().begin(), chain.ChangedSinceMark().end());
  std::stable_sort(changes.begin(), changes.end(),
                   [](const EntryIndex::Before& a, const EntryIndex::Before& b) {
                     return a.position < b.position;
                   });
  std::vector<uint64_t>& changed = compactionChanged;
  changed.clear();
  for (uint64_t i = 0; i < changes.size(); ++i) {
    const EntryIndex::Before& c = changes[i];
    if (i > 0 && changes[i - 1].position == c.position) continue;
    if (!SameBytes(now[c.position], c.entry)) changed.push_back(c.position);
  }
  for (uint64_t p = marked; p < n; ++p) changed.push_back(p);

  // At the mark the first lead entries were records in order and everything behind them was
  // free space or empty slots. The records still in place stay in that order; the changed
  // entries that are records are merged in; everything else is the tail, sorted on its own.
  std::vector<IndexEntry>& added = compactionScratch;
  std::vector<IndexEntry>& tail = compactionTail;
  added.clear();
  tail.clear();
  for (uint64_t p : changed) (now[p].id != FreeId ? added : tail).push_back(now[p]);
  uint64_t next = 0;
  while (next < changed.size() && changed[next] < lead) ++next;
  for (uint64_t p = lead; p < marked; ++p) {
    if (next < changed.size() && changed[next] == p) {
      ++next;
    } else {
      tail.push_back(now[p]);
    }
  }
  uint64_t emptySlots = 0;
  for (const IndexEntry& e : tail) emptySlots += IsEmptySlot(e) ? 1 : 0;
  if (blocks >= 2 && emptySlots > E) return false;
  std::sort(added.begin(), added.end(), before);
  std::sort(tail.begin(), tail.end(), before);
  for (uint64_t i = 1; i < tail.size(); ++i) {
    if (!ordered(tail[i - 1], tail[i])) return false;
  }

  // The records' part of the result, as runs of records still in place and single added ones.
  // Only what lands elsewhere than it stands is noted, a run at a time: a run that keeps its
  // place costs nothing, and one that moves costs the same whatever its length.
  std::vector<CompactionMove>& moved = compactionMoved;
  moved.clear();
  uint64_t out = 0;
  const IndexEntry* last = nullptr;
  bool exact = true;
  auto keep = [&](uint64_t from, uint64_t to) {
    if (from == to) return;
    if (last && !ordered(*last, now[from])) exact = false;
    if (out != from) moved.push_back(CompactionMove{out, from, to - from, false});
    out += to - from;
    last = &now[to - 1];
  };
  auto add = [&](uint64_t k) {
    const IndexEntry& e = added[k];
    if (last && !ordered(*last, e)) exact = false;
    if (!moved.empty() && moved.back().fromAdded && moved.back().at + moved.back().count == out &&
        moved.back().from + moved.back().count == k) {
      ++moved.back().count;
    } else {
      moved.push_back(CompactionMove{out, k, 1, true});
    }
    ++out;
    last = &e;
  };
  uint64_t a = 0;
  uint64_t hole = 0;
  for (uint64_t p = 0; p < lead;) {
    const uint64_t end = hole < changed.size() && changed[hole] < lead ? changed[hole] : lead;
    while (p < end && a < added.size() && before(added[a], now[end - 1])) {
      const uint64_t k = static_cast<uint64_t>(
          std::lower_bound(now.begin() + static_cast<std::ptrdiff_t>(p),
                           now.begin() + static_cast<std::ptrdiff_t>(end), added[a], before) -
          now.begin());
      keep(p, k);
      add(a++);
      p = k;
    }
    keep(p, end);
    p = end;
    if (p < lead) {
      ++hole;
      ++p;
    }
  }
  while (a < added.size()) add(a++);
  if (!exact || out + tail.size() != n) return false;

  MergeAndTrim(tail.data(), tail.size(), fileSize, pager);

  // Write back the blocks whose bytes changed: those that something moved into, and the tail's.
  const std::vector<uint32_t>& positions = chain.BlockOffsets();
  const std::vector<uint32_t>& links = chain.BlockNexts();
  std::vector<uint64_t> changedBlocks;
  std::vector<IndexEntry> result(E);
  // Where the result's next moved entry lands: run m, its entry within.
  uint64_t m = 0;
  uint64_t within = 0;
  auto nextMoved = [&] { return m < moved.size() ? moved[m].at + within : UINT64_MAX; };
  for (uint64_t k = 0; k < blocks;) {
    const uint64_t first = k * E;
    if (first + E <= out && nextMoved() >= first + E) {
      // Nothing lands in this block: on to the next block something lands in, or the tail.
      k = m < moved.size() ? std::max(k + 1, nextMoved() / E) : std::max(k + 1, out / E);
      if (k * E > out) k = out / E;
      continue;
    }
    for (uint32_t slot = 0; slot < E; ++slot) {
      const uint64_t p = first + slot;
      if (p >= out) {
        result[slot] = tail[p - out];
      } else if (nextMoved() == p) {
        const CompactionMove& run = moved[m];
        result[slot] = run.fromAdded ? added[run.from + within] : now[run.from + within];
        if (++within == run.count) {
          ++m;
          within = 0;
        }
      } else {
        result[slot] = now[p];
      }
    }
    ++k;
    if (SameEntries(result.data(), &now[first], E)) continue;
    SetBlockNext(block.data(), links[k - 1]);
    for (uint32_t i = 0; i < E; ++i) PutEntry(block.data(), i, result[i]);
    loadedBlockOffset = positions[k - 1];
    WriteCachedBlock();
    changedBlocks.push_back(k - 1);
  }
  loadedBlockOffset = 0;
  if (pager.IsOpen()) {
    // The index takes the changed blocks from the pager, where they were just written: kept
    // aside as well, they would be a second copy of most of a large chain.
    std::vector<uint8_t> scratch(blockSize);
    const bool took =
        index.TakeCompactedBlocks(changedBlocks, [&](uint64_t k, IndexEntry* entries) {
          const uint8_t* bytes = pager.Look(positions[k], blockSize, scratch.data());
          if (!bytes) return false;
          for (uint32_t slot = 0; slot < E; ++slot) entries[slot] = EntryOf(bytes, slot);
          return true;
        });
    if (took) {
      index.MarkCompacted(out);
    } else {
      CloseFile();
    }
  }
  return true;
}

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
                       uint8_t* scratch) { return pager.Look(offset, blockSize, scratch); },
                Shape(), fileSize, UINT64_MAX, readPositions, readLinks,
                readEntries) != ChainWalk::Whole) {
    // As for any scan that cannot follow the chain, the file is given up.
    CloseFile();
    EndChange(true);
    Close();
    return 0;
  }
  const std::vector<uint32_t>& positions = fromIndex ? index.Chain().BlockOffsets() : readPositions;
  const std::vector<uint32_t>& links = fromIndex ? index.Chain().BlockNexts() : readLinks;
  const std::vector<IndexEntry>& original = fromIndex ? index.Chain().Entries() : readEntries;
  const uint64_t B = positions.size();
  const uint64_t N = B * E;
  if (fromIndex && CompactSinceMark(fileSize)) {
    Rewind();
    EndChange(true);
    Close();
    return 0;
  }
  if (IsCompact(original, E, B, fileSize)) {
    // As a compaction would leave it: the next one needs to look only at what changes.
    if (fromIndex) index.MarkCompacted(LeadingRecords(original.data(), original.size()));
    EndChange(true);
    Close();
    return 0;
  }

  // The working copy is kept between compactions, so that a merge that compacts again and
  // again reuses the same memory.
  std::vector<uint32_t> next;
  std::vector<IndexEntry>& entries = compactionEntries;
  uint64_t kept = B;
  // Only where the heap sort's own steps placed entries that are equal for the order is the
  // result out of what the order alone tells; otherwise the next compaction can start from it.
  bool ordered = true;
  if (OrderFewAstray(original, E, B, entries)) {
    next = links;
  } else {
    kept = CopyReleasingSurplus(original, links, entries, next, E, blockSize);
    if (!SortEntries(entries.data(), N, compactionScratch)) {
      kept = CopyReleasingSurplus(original, links, entries, next, E, blockSize);
      if (N >= 2) HeapSort(entries.data(), N);
      ordered = false;
    }
  }

  MergeAndTrim(entries.data(), entries.size(), fileSize, pager);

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
      if (ordered) index.MarkCompacted(LeadingRecords(entries.data(), kept * E));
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

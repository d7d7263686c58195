// The compaction's steps on entries in memory: release, sort, merge, trim, and the blocks that
// change.
#include "store/compaction/compactor.h"

#include <algorithm>
#include <cstring>

#include "store/compaction/compaction_order.h"

namespace {

using compaction_order::ComesBefore;
using compaction_order::HeapSort;
using compaction_order::IsEmptySlot;
using compaction_order::IsFreeExtent;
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

// Merges touching free extents into the run before them (the emptied slot stays where it is)
// and empties the last run when it reaches the file's end, in entries in the order of the sort.
// No free extent may lie before entries. Where the file is then to end goes into result.
void MergeAndTrim(IndexEntry* entries, uint64_t n, uint32_t fileSize, CompactionResult& result) {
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
    // A run that begins behind the end (only a damaged file has one) is dropped without growing
    // the file to it.
    if (run->offset < fileSize) {
      result.cut = true;
      result.cutAt = run->offset;
    }
    run->offset = 0;
    run->length = 0;
  }
}

void StartResult(CompactionResult& result) {
  result.kept = 0;
  result.relinked = false;
  result.links.clear();
  result.changedBlocks.clear();
  result.blockEntries.clear();
  result.cut = false;
  result.cutAt = 0;
  result.markable = false;
  result.leadingRecords = 0;
  result.movedRuns.clear();
  result.added = nullptr;
  result.tail = nullptr;
}

}  // namespace

uint64_t Compactor::LeadingRecords(const IndexEntry* entries, uint64_t n) {
  return static_cast<uint64_t>(
      std::partition_point(entries, entries + n,
                           [](const IndexEntry& e) { return e.id != FreeId; }) -
      entries);
}

bool Compactor::IsCompact(const std::vector<IndexEntry>& entries, uint32_t entriesPerBlock,
                          uint64_t blocks, uint32_t fileSize) {
  uint64_t emptySlots = 0;
  const IndexEntry* run = nullptr;
  for (uint64_t n = 0; n < entries.size(); ++n) {
    const IndexEntry& e = entries[n];
    if (IsEmptySlot(e)) ++emptySlots;
    if (n > 0) {
      const IndexEntry& before = entries[n - 1];
      if (ComesBefore(e, before)) return false;
      // Equal for the order but not alike: only the heap sort's steps tell where they end.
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

bool Compactor::SinceMark(const std::vector<IndexEntry>& now, const EntryIndex::Mark& mark,
                          uint32_t entriesPerBlock, uint32_t fileSize, CompactionResult& result) {
  StartResult(result);
  const uint32_t E = entriesPerBlock;
  const uint64_t n = now.size();
  const uint64_t marked = mark.size;
  const uint64_t lead = mark.records;
  if (n < marked || lead > marked || n % E != 0) return false;
  const uint64_t blocks = n / E;
  auto before = [](const IndexEntry& a, const IndexEntry& b) { return ComesBefore(a, b); };
  auto ordered = [](const IndexEntry& a, const IndexEntry& b) {
    return ComesBefore(a, b) || SameBytes(a, b);
  };

  // What changed since the mark: every position whose entry differs from the mark's (the first
  // note of a position holds its entry then) and every position behind the mark, ascending.
  changes.assign(mark.changes->begin(), mark.changes->end());
  std::stable_sort(changes.begin(), changes.end(),
                   [](const EntryIndex::Before& a, const EntryIndex::Before& b) {
                     return a.position < b.position;
                   });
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
  std::vector<IndexEntry>& added = scratch;
  added.clear();
  freed.clear();
  tail.clear();
  for (uint64_t p : changed) (now[p].id != FreeId ? added : freed).push_back(now[p]);
  // The tail as the mark left it is in order, but for the slots its merge emptied where they
  // stood: the free space is taken as it lies, the empty slots (all alike) are counted, and only
  // the entries changed since are sorted, then merged in.
  const IndexEntry emptySlot{};
  uint64_t keptEmpty = 0;
  uint64_t next = 0;
  while (next < changed.size() && changed[next] < lead) ++next;
  for (uint64_t p = lead; p < marked; ++p) {
    if (next < changed.size() && changed[next] == p) {
      ++next;
    } else if (now[p].offset != 0) {
      tail.push_back(now[p]);
    } else if (SameBytes(now[p], emptySlot)) {
      ++keptEmpty;
    } else {
      freed.push_back(now[p]);  // in no state the store makes: sorted with the changed ones
    }
  }
  std::sort(added.begin(), added.end(), before);
  std::sort(freed.begin(), freed.end(), before);
  sorted.resize(tail.size() + freed.size());
  std::merge(tail.begin(), tail.end(), freed.begin(), freed.end(), sorted.begin(), before);
  tail.swap(sorted);
  tail.insert(tail.end(), keptEmpty, emptySlot);
  uint64_t emptySlots = 0;
  for (const IndexEntry& e : tail) emptySlots += IsEmptySlot(e) ? 1 : 0;
  if (blocks >= 2 && emptySlots > E) return false;
  for (uint64_t i = 1; i < tail.size(); ++i) {
    if (!ordered(tail[i - 1], tail[i])) return false;
  }

  // The records' part of the result, as runs of records still in place and single added ones.
  // Only what lands elsewhere than it stands is noted, a run at a time: a run that keeps its
  // place costs nothing, and one that moves costs the same whatever its length.
  moved.clear();
  uint64_t out = 0;
  const IndexEntry* last = nullptr;
  bool exact = true;
  auto keep = [&](uint64_t from, uint64_t to) {
    if (from == to) return;
    if (last && !ordered(*last, now[from])) exact = false;
    if (out != from) moved.push_back(Move{out, from, to - from, false});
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
      moved.push_back(Move{out, k, 1, true});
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

  MergeAndTrim(tail.data(), tail.size(), fileSize, result);

  // The result goes to the index as moves, which it makes where the entries lie.
  result.kept = blocks;
  result.added = &added;
  result.tail = &tail;
  result.markable = true;
  result.leadingRecords = out;
  result.movedRuns.assign(moved.begin(), moved.end());
  return true;
}

void Compactor::Whole(const std::vector<uint32_t>& links, const std::vector<IndexEntry>& original,
                      uint32_t entriesPerBlock, uint32_t blockSize, uint32_t fileSize,
                      CompactionResult& result) {
  StartResult(result);
  const uint32_t E = entriesPerBlock;
  const uint64_t N = original.size();
  std::vector<IndexEntry>& entries = sorted;
  std::vector<uint32_t>& next = result.links;
  uint64_t kept = CopyReleasingSurplus(original, links, entries, next, E, blockSize);
  // Only where the heap sort's own steps placed entries that are equal for the order is the
  // result out of what the order alone tells; otherwise the next compaction can start from it.
  bool ordered = true;
  if (!SortEntries(entries.data(), N, scratch)) {
    kept = CopyReleasingSurplus(original, links, entries, next, E, blockSize);
    if (N >= 2) HeapSort(entries.data(), N);
    ordered = false;
  }

  MergeAndTrim(entries.data(), entries.size(), fileSize, result);

  // The kept blocks whose bytes change; a compact store changes none.
  result.kept = kept;
  result.relinked = true;
  for (uint64_t k = 0; k < kept; ++k) {
    const uint64_t first = k * E;
    if (next[k] == links[k] && SameEntries(&entries[first], &original[first], E)) continue;
    result.changedBlocks.push_back(k);
    result.blockEntries.insert(result.blockEntries.end(),
                               entries.begin() + static_cast<std::ptrdiff_t>(first),
                               entries.begin() + static_cast<std::ptrdiff_t>(first + E));
  }
  next.resize(kept);
  result.markable = ordered;
  result.leadingRecords = LeadingRecords(entries.data(), kept * E);
}

// Compaction: the whole chain is read into memory, surplus blocks are released from its end,
// all entries are heap-sorted (records by id, then free extents by offset, then empty slots),
// touching free extents are merged, free space at the file's end is cut off, and the kept
// blocks are written back. Record bytes are never read or written.
//
// Which entries end in which slot is part of the file format, so the release walk and the heap
// sort follow their fixed steps exactly; the sort is not stable, and equal entries end where
// those steps put them.
#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "store/record_store.h"

namespace {

// The load reserves room for at most this many entries at once; longer chains grow as they go.
constexpr uint64_t MaxReservedEntries = 1u << 20;

// Entry a comes before entry b: ascending id; within one id, entries with space before those
// without, by ascending offset. The length plays no part.
bool ComesBefore(const IndexEntry& a, const IndexEntry& b) {
  if (a.id != b.id) return a.id < b.id;
  return a.offset != 0 && (b.offset == 0 || a.offset < b.offset);
}

// Compaction tells the states apart by id and length: a freed record of length 0 keeps its
// offset but holds no space, and counts as an empty slot here.
bool IsEmptySlot(const IndexEntry& e) { return e.id == FreeId && e.length == 0; }
bool IsFreeExtent(const IndexEntry& e) { return e.id == FreeId && e.length != 0; }

// The heap sort of the file format, on positions 1..n (position k holds entries[k - 1]).
void HeapSort(IndexEntry* entries, uint64_t n) {
  IndexEntry* at = entries - 1;
  uint64_t l = n / 2 + 1;
  uint64_t r = n;
  for (;;) {
    IndexEntry t;
    if (l > 1) {
      --l;
      t = at[l];
    } else {
      t = at[r];
      at[r] = at[1];
      if (--r == 1) {
        at[1] = t;
        return;
      }
    }
    uint64_t i = l;
    uint64_t j = 2 * l;
    while (j <= r) {
      if (j < r && ComesBefore(at[j], at[j + 1])) ++j;
      if (!ComesBefore(t, at[j])) break;
      at[i] = at[j];
      i = j;
      j *= 2;
    }
    at[i] = t;
  }
}

bool SameBytes(const IndexEntry& a, const IndexEntry& b) {
  return a.id == b.id && a.offset == b.offset && a.length == b.length;
}

// Sorts a run that is mostly in order already, as the records are between two compactions
// (only the ones written since stand out): the entries in order are kept as they are, the
// others sorted on their own and merged in. scratch has room for n entries.
void SortNearlySorted(IndexEntry* entries, uint64_t n, IndexEntry* scratch) {
  auto before = [](const IndexEntry& a, const IndexEntry& b) { return ComesBefore(a, b); };
  uint64_t kept = 0;
  uint64_t astray = 0;
  for (uint64_t i = 0; i < n; ++i) {
    if (kept == 0 || !before(entries[i], entries[kept - 1])) {
      entries[kept++] = entries[i];
    } else {
      scratch[astray++] = entries[i];
    }
  }
  if (astray == 0) return;
  if (astray > n / 8) {
    std::copy(scratch, scratch + astray, entries + kept);
    std::sort(entries, entries + n, before);
    return;
  }
  std::sort(scratch, scratch + astray, before);
  // Merge from the back, so that the kept run can stay where it is.
  uint64_t out = n;
  uint64_t k = kept;
  uint64_t a = astray;
  while (a > 0) {
    if (k > 0 && before(scratch[a - 1], entries[k - 1])) {
      entries[--out] = entries[--k];
    } else {
      entries[--out] = scratch[--a];
    }
  }
}

// Sorts the n entries as the heap sort of the whole chain would, where that can be told without
// it: when entries that compare equal are also equal byte for byte (in every sound store: empty
// slots are all alike, and ids and offsets are unique otherwise), any correct sort gives the
// very same bytes. False when that is not so: then only the heap sort's own steps, over the
// whole chain, decide where equal entries end. ahead is the entry in front of these, if any.
bool SortEntries(IndexEntry* entries, uint64_t n, const IndexEntry* ahead,
                 std::vector<IndexEntry>& scratch) {
  auto before = [](const IndexEntry& a, const IndexEntry& b) { return ComesBefore(a, b); };
  auto ambiguous = [&](const IndexEntry& a, const IndexEntry& b) {
    return !before(a, b) && !SameBytes(a, b);
  };
  // A store compacted before and changed little since is often in order already, at least
  // up to the first entry written since.
  uint64_t firstAstray = n;
  for (uint64_t i = 1; i < n; ++i) {
    if (before(entries[i], entries[i - 1])) {
      firstAstray = i;
      break;
    }
    if (ambiguous(entries[i - 1], entries[i])) return false;
  }
  if (firstAstray < n) {
    // The ordered start stays where it is up to the first entry that something behind it
    // comes before; only the rest is sorted.
    const IndexEntry* least = &entries[firstAstray];
    for (uint64_t i = firstAstray + 1; i < n; ++i) {
      if (before(entries[i], *least)) least = &entries[i];
    }
    const uint64_t from = static_cast<uint64_t>(
        std::partition_point(entries, entries + firstAstray,
                             [&](const IndexEntry& e) { return !before(*least, e); }) -
        entries);
    IndexEntry* rest = entries + from;
    const uint64_t m = n - from;
    scratch.resize(m);
    // The order puts records first (by id), then free space (by offset), then slots without
    // an offset: laid out in those three groups, each is sorted on its own, the last not at all
    // unless its entries differ. Records keep their order and only move forward. Between two
    // compactions only the entries written since then stand out within their group.
    uint64_t records = 0;
    uint64_t others = 0;
    for (uint64_t i = 0; i < m; ++i) {
      if (rest[i].id != FreeId) {
        rest[records++] = rest[i];
      } else {
        scratch[others++] = rest[i];
      }
    }
    uint64_t out = records;
    for (uint64_t k = 0; k < others; ++k) {
      if (scratch[k].offset != 0) rest[out++] = scratch[k];
    }
    const uint64_t spaces = out - records;
    for (uint64_t k = 0; k < others; ++k) {
      if (scratch[k].offset == 0) rest[out++] = scratch[k];
    }
    SortNearlySorted(rest, records, scratch.data());
    SortNearlySorted(rest + records, spaces, scratch.data());
    for (uint64_t i = from > 0 ? from : 1; i < n; ++i) {
      if (ambiguous(entries[i - 1], entries[i])) return false;
    }
  }
  return !ahead || n == 0 || !ambiguous(*ahead, entries[0]);
}

// Lays out the chain's entries in out in the order of the sort, when that takes little: no block
// is to be released, few entries stand out of order within their group (records, free space,
// slots without an offset), and no entries that compare equal differ. Between two compactions of
// a merge that is the rule: the records written since are merged into the ones in order, which
// are copied once and not compared again and again. False when it does not apply (out is then
// to be made anew).
bool OrderFewAstray(const std::vector<IndexEntry>& in, uint32_t entriesPerBlock, uint64_t blocks,
                    std::vector<IndexEntry>& out) {
  const uint64_t n = in.size();
  std::vector<uint64_t> astrayRecordAt;
  std::vector<IndexEntry> astrayRecords;
  std::vector<IndexEntry> spaces;
  std::vector<IndexEntry> astraySpaces;
  std::vector<IndexEntry> slots;
  const IndexEntry* lastRecord = nullptr;
  const IndexEntry* lastSpace = nullptr;
  uint64_t emptySlots = 0;
  for (uint64_t p = 0; p < n; ++p) {
    const IndexEntry& e = in[p];
    if (IsEmptySlot(e)) ++emptySlots;
    if (e.id != FreeId) {
      if (lastRecord && ComesBefore(e, *lastRecord)) {
        astrayRecordAt.push_back(p);
        astrayRecords.push_back(e);
      } else {
        lastRecord = &e;
      }
    } else if (e.offset != 0) {
      if (lastSpace && ComesBefore(e, *lastSpace)) {
        astraySpaces.push_back(e);
      } else {
        spaces.push_back(e);
        lastSpace = &e;
      }
    } else {
      slots.push_back(e);
    }
  }
  if (blocks >= 2 && emptySlots > entriesPerBlock) return false;
  if (astrayRecords.size() + astraySpaces.size() > n / 8) return false;
  auto before = [](const IndexEntry& a, const IndexEntry& b) { return ComesBefore(a, b); };
  std::sort(astrayRecords.begin(), astrayRecords.end(), before);
  std::sort(astraySpaces.begin(), astraySpaces.end(), before);

  out.resize(n);
  uint64_t o = 0;
  bool exact = true;
  // Every entry laid down comes after the one before it or is the same bytes: anything else
  // would be equal entries that differ (or a fault here), and the heap sort decides instead.
  auto emit = [&](const IndexEntry& e) {
    if (o > 0 && !before(out[o - 1], e) && !SameBytes(out[o - 1], e)) exact = false;
    out[o++] = e;
  };
  uint64_t nextAstray = 0;
  uint64_t a = 0;
  for (uint64_t p = 0; p < n; ++p) {
    const IndexEntry& e = in[p];
    if (e.id == FreeId) continue;
    if (nextAstray < astrayRecordAt.size() && astrayRecordAt[nextAstray] == p) {
      ++nextAstray;
      continue;
    }
    while (a < astrayRecords.size() && before(astrayRecords[a], e)) emit(astrayRecords[a++]);
    emit(e);
  }
  while (a < astrayRecords.size()) emit(astrayRecords[a++]);
  uint64_t k = 0;
  a = 0;
  while (k < spaces.size() || a < astraySpaces.size()) {
    if (k == spaces.size() || (a < astraySpaces.size() && before(astraySpaces[a], spaces[k]))) {
      emit(astraySpaces[a++]);
    } else {
      emit(spaces[k++]);
    }
  }
  for (const IndexEntry& e : slots) emit(e);
  return exact && o == n;
}

// How much of the chain's start the compaction leaves exactly as it is, judged without copying
// anything: none when blocks are to be released (the release walk visits every slot) or when
// equal entries that differ lie in the ordered start; otherwise the records of the ordered start
// that nothing behind them comes before. A merge changes a few blocks between compactions, and
// only the chain from there on is worked through.
uint64_t SettledStart(const std::vector<IndexEntry>& original, uint32_t entriesPerBlock,
                      uint64_t blocks) {
  const uint64_t n = original.size();
  uint64_t emptySlots = 0;
  for (const IndexEntry& e : original) emptySlots += IsEmptySlot(e) ? 1 : 0;
  if (blocks >= 2 && emptySlots > entriesPerBlock) return 0;
  uint64_t firstAstray = n;
  for (uint64_t i = 1; i < n; ++i) {
    if (ComesBefore(original[i], original[i - 1])) {
      firstAstray = i;
      break;
    }
    if (!ComesBefore(original[i - 1], original[i]) && !SameBytes(original[i - 1], original[i])) {
      return 0;
    }
  }
  const IndexEntry* least = firstAstray < n ? &original[firstAstray] : nullptr;
  for (uint64_t i = firstAstray + 1; i < n; ++i) {
    if (ComesBefore(original[i], *least)) least = &original[i];
  }
  const auto start = original.begin();
  const auto ordered = start + static_cast<std::ptrdiff_t>(firstAstray);
  auto settled = least ? std::partition_point(
                             start, ordered,
                             [&](const IndexEntry& e) { return !ComesBefore(*least, e); })
                       : ordered;
  // Free space and slots are merged and trimmed behind the records: they are worked through.
  settled = std::partition_point(start, settled, [](const IndexEntry& e) { return e.id != FreeId; });
  return static_cast<uint64_t>(settled - start);
}

// Copies the chain's entries from position from on, and its links. From the start of the chain
// (from 0) it releases one block from the end of the chain for every E + 1 empty slots met,
// visiting the slots of every block, released ones included; the counting bounds the releases
// to B - 1. Returns how many blocks are kept.
uint64_t CopyReleasingSurplus(const std::vector<IndexEntry>& original,
                              const std::vector<uint32_t>& links, uint64_t from,
                              std::vector<IndexEntry>& entries, std::vector<uint32_t>& next,
                              uint32_t entriesPerBlock, uint32_t blockSize) {
  next.assign(links.begin(), links.end());
  entries.assign(original.begin() + static_cast<std::ptrdiff_t>(from), original.end());
  uint64_t kept = next.size();
  if (from > 0) return kept;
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

bool RecordStore::ReadChain(std::vector<uint32_t>& positions, std::vector<uint32_t>& links,
                            std::vector<IndexEntry>& entries, uint32_t fileSize) {
  const uint32_t E = entriesPerBlock;
  // Room for the longest chain the file could hold, up to a bound: memory that is reserved but
  // never filled costs nothing, and the arrays are not copied as they grow.
  const uint64_t mostBlocks = std::min<uint64_t>(fileSize / blockSize, MaxReservedEntries / E);
  positions.reserve(mostBlocks);
  links.reserve(mostBlocks);
  entries.reserve(mostBlocks * E);
  scanSteps = 0;
  if (!LoadBlock(firstBlockOffset)) return false;
  for (;;) {
    positions.push_back(loadedBlockOffset);
    links.push_back(BlockNextOf(block.data()));
    for (uint32_t i = 0; i < E; ++i) entries.push_back(EntryOf(block.data(), i));
    if (BlockNextOf(block.data()) == 0) return true;
    if (!StepToNextBlock()) return false;
  }
}

int RecordStore::Compact() {
  if (readOnly) return 0;
  if (!Open()) return 0;
  StoreLockGuard guard(lock);
  BeginChange();
  const uint32_t E = entriesPerBlock;

  uint32_t fileSize = 0;
  if (!FileSize(fileSize)) {
    EndChange(true);
    Close();
    return 0;
  }
  // The chain as it is: the entry index holds it as the file does. Only a store that scans for
  // every lookup, or a chain too long to index, reads it from the file again; a chain that
  // cannot be read in full, or that loops, is left exactly as it is.
  if (indexEnabled && indexStale) BuildIndex();
  const bool fromIndex = indexEnabled && index.Valid();
  std::vector<uint32_t> readPositions;
  std::vector<uint32_t> readLinks;
  std::vector<IndexEntry> readEntries;
  if (!fromIndex && !ReadChain(readPositions, readLinks, readEntries, fileSize)) {
    EndChange(true);
    Close();
    return 0;
  }
  const std::vector<uint32_t>& positions = fromIndex ? index.BlockOffsets() : readPositions;
  const std::vector<uint32_t>& links = fromIndex ? index.BlockNexts() : readLinks;
  const std::vector<IndexEntry>& original = fromIndex ? index.Entries() : readEntries;
  const uint64_t B = positions.size();
  const uint64_t N = B * E;
  if (IsCompact(original, E, B, fileSize)) {
    EndChange(true);
    Close();
    return 0;
  }

  // The working copy (of the chain from its settled start on) is kept between compactions, so
  // that a merge that compacts again and again reuses the same memory.
  uint64_t from = 0;
  std::vector<uint32_t> next;
  std::vector<IndexEntry>& entries = compactionEntries;
  uint64_t kept = B;
  if (OrderFewAstray(original, E, B, entries)) {
    next = links;
  } else {
    from = SettledStart(original, E, B);
    kept = CopyReleasingSurplus(original, links, from, entries, next, E, blockSize);
    if (!SortEntries(entries.data(), N - from, from > 0 ? &original[from - 1] : nullptr,
                     compactionScratch)) {
      from = 0;
      kept = CopyReleasingSurplus(original, links, 0, entries, next, E, blockSize);
      if (N >= 2) HeapSort(entries.data(), N);
    }
  }

  // Merge touching free extents into the run before them; the emptied slot stays where it is.
  // The settled start holds records only.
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
    if (run->offset < end) SetFileSize(run->offset);
    run->offset = 0;
    run->length = 0;
  }

  // Write back the kept blocks whose bytes changed; a compact store costs no write at all.
  // Entries move between blocks here, so block by block the chain passes through states where
  // an entry is in two blocks or in none: the index takes the changed blocks in together
  // afterwards instead.
  std::vector<uint64_t> changedBlocks;
  auto entryAt = [&](uint64_t position) {
    return position < from ? original[position] : entries[position - from];
  };
  indexFollowsSaves = false;
  for (uint64_t k = from / E; k < kept; ++k) {
    const uint64_t first = k * E;
    if (next[k] == links[k] && first >= from && SameEntries(&entries[first - from], &original[first], E)) {
      continue;
    }
    bool changed = next[k] != links[k];
    for (uint32_t i = 0; i < E; ++i) {
      const IndexEntry e = entryAt(first + i);
      changed = changed || !SameBytes(e, original[first + i]);
      PutEntry(block.data(), i, e);
    }
    if (!changed) continue;
    SetBlockNext(block.data(), next[k]);
    loadedBlockOffset = positions[k];
    SaveBlock();
    changedBlocks.push_back(k);
  }
  indexFollowsSaves = true;
  loadedBlockOffset = 0;

  // A write-back cut short is undone whole with the transaction, and the file given up.
  if (!file) {
    MarkIndexStale();
  } else if (fromIndex) {
    index.TakeCompacted(kept, next, entries.data(), from, changedBlocks);
  } else if (kept * E <= EntryIndex::MaxIndexedEntries) {
    std::vector<IndexEntry> chain(original.begin(), original.begin() + static_cast<std::ptrdiff_t>(from));
    chain.insert(chain.end(), entries.begin(), entries.end());
    chain.resize(kept * E);
    readPositions.resize(kept);
    next.resize(kept);
    index.Adopt(E, std::move(readPositions), std::move(next), std::move(chain));
    indexStale = false;
  } else {
    MarkIndexStale();
  }
  Rewind();
  EndChange(true);
  Close();
  return 0;
}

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

#include "store/record_store.h"

namespace {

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

// Sorts as the heap sort does. Where entries that compare equal are also equal byte for byte
// (in every sound store: empty slots are all alike, and ids and offsets are unique otherwise),
// any correct sort gives the very same bytes, and the faster one is used; otherwise the heap
// sort's own steps decide where they end.
void SortEntries(IndexEntry* entries, uint64_t n) {
  auto before = [](const IndexEntry& a, const IndexEntry& b) { return ComesBefore(a, b); };
  // A store compacted before and changed little since is often in order already.
  bool sorted = true;
  for (uint64_t i = 1; i < n && sorted; ++i) {
    if (before(entries[i], entries[i - 1])) {
      sorted = false;
    } else if (!before(entries[i - 1], entries[i]) && !SameBytes(entries[i - 1], entries[i])) {
      HeapSort(entries, n);
      return;
    }
  }
  if (sorted) return;
  std::unique_ptr<IndexEntry[]> original(new (std::nothrow) IndexEntry[n]);
  std::unique_ptr<IndexEntry[]> scratch(original ? new (std::nothrow) IndexEntry[n] : nullptr);
  if (!scratch) {
    HeapSort(entries, n);
    return;
  }
  std::copy(entries, entries + n, original.get());
  // The order puts records first (by id), then free space (by offset), then slots without an
  // offset: laid out in those three groups, each is sorted on its own, the last not at all
  // unless its entries differ.
  uint64_t records = 0;
  uint64_t spaces = 0;
  for (uint64_t i = 0; i < n; ++i) {
    if (original[i].id != FreeId) {
      ++records;
    } else if (original[i].offset != 0) {
      ++spaces;
    }
  }
  uint64_t nextRecord = 0;
  uint64_t nextSpace = records;
  uint64_t nextSlot = records + spaces;
  for (uint64_t i = 0; i < n; ++i) {
    const IndexEntry& e = original[i];
    if (e.id != FreeId) {
      entries[nextRecord++] = e;
    } else if (e.offset != 0) {
      entries[nextSpace++] = e;
    } else {
      entries[nextSlot++] = e;
    }
  }
  SortNearlySorted(entries, records, scratch.get());
  SortNearlySorted(entries + records, spaces, scratch.get());
  for (uint64_t i = 1; i < n; ++i) {
    if (!ComesBefore(entries[i - 1], entries[i]) && !SameBytes(entries[i - 1], entries[i])) {
      std::copy(original.get(), original.get() + n, entries);
      HeapSort(entries, n);
      return;
    }
  }
}

// The raw bytes of every block of the chain, grown without throwing: a compaction that cannot
// have its working set changes nothing.
class BlockCopies {
 public:
  explicit BlockCopies(uint32_t blockSize) : blockSize(blockSize) {}

  bool Append(const uint8_t* bytes) {
    if (count == capacity) {
      const uint64_t newCapacity = capacity ? capacity * 2 : 8;
      std::unique_ptr<uint8_t[]> grown(new (std::nothrow) uint8_t[newCapacity * blockSize]);
      if (!grown) return false;
      if (count) std::memcpy(grown.get(), data.get(), count * blockSize);
      data = std::move(grown);
      capacity = newCapacity;
    }
    std::memcpy(data.get() + count * blockSize, bytes, blockSize);
    ++count;
    return true;
  }

  uint64_t Count() const { return count; }
  const uint8_t* Block(uint64_t k) const { return data.get() + k * blockSize; }

 private:
  uint64_t blockSize;
  std::unique_ptr<uint8_t[]> data;
  uint64_t count = 0;
  uint64_t capacity = 0;
};

}  // namespace

int RecordStore::Compact() {
  if (readOnly) return 0;
  if (!Open()) return 0;
  StoreLockGuard guard(lock);
  BeginChange();
  const uint32_t E = entriesPerBlock;

  // Load. A chain that cannot be read in full, or that loops, is left exactly as it is.
  BlockCopies copies(blockSize);
  scanSteps = 0;
  bool loaded = LoadBlock(firstBlockOffset) && copies.Append(block.data());
  while (loaded && BlockNextOf(block.data()) != 0) {
    loaded = StepToNextBlock() && copies.Append(block.data());
  }
  const uint64_t B = copies.Count();
  const uint64_t N = B * E;
  std::unique_ptr<uint32_t[]> next(loaded ? new (std::nothrow) uint32_t[B] : nullptr);
  std::unique_ptr<IndexEntry[]> entries(loaded ? new (std::nothrow) IndexEntry[N] : nullptr);
  if (!next || !entries) {
    EndChange(true);
    Close();
    return 0;
  }
  for (uint64_t k = 0; k < B; ++k) {
    next[k] = BlockNextOf(copies.Block(k));
    for (uint32_t i = 0; i < E; ++i) entries[k * E + i] = EntryOf(copies.Block(k), i);
  }

  // Release one block from the end of the chain for every E + 1 empty slots met, visiting the
  // slots of every block, released ones included. The counting bounds the releases to B - 1.
  uint64_t kept = B;
  uint64_t emptyCount = 0;
  for (uint64_t n = 0; n < N; ++n) {
    if (!IsEmptySlot(entries[n])) continue;
    if (++emptyCount != static_cast<uint64_t>(E) + 1 || kept < 2) continue;
    --kept;
    entries[n].offset = next[kept - 1];
    entries[n].length = blockSize;
    next[kept - 1] = 0;
    emptyCount = 0;
  }

  if (N >= 2) SortEntries(entries.get(), N);

  // Merge touching free extents into the run before them; the emptied slot stays where it is.
  IndexEntry* run = nullptr;
  for (uint64_t n = 0; n < N; ++n) {
    IndexEntry& e = entries[n];
    if (!IsFreeExtent(e)) continue;
    if (run && run->offset + run->length == e.offset) {
      run->length += e.length;
      e = IndexEntry{};
    } else {
      run = &e;
    }
  }

  // Trim: the last run is the free space with the highest offset.
  uint32_t end = 0;
  if (run && FileSize(end) && run->offset + run->length >= end) {
    // A failed cut leaves the bytes in the file, no longer listed as free. A run that begins
    // behind the end (only a damaged file has one) is dropped without growing the file to it.
    if (run->offset < end) SetFileSize(run->offset);
    run->offset = 0;
    run->length = 0;
  }

  // Entries move between blocks here, so the index would pass through states no chain has;
  // it is built again once every block is back.
  index.Invalidate();

  // Write back the kept blocks. A block whose bytes did not change is not rewritten, so that a
  // compact store costs no write at all.
  std::vector<uint32_t> positions;
  uint32_t position = firstBlockOffset;
  for (uint64_t k = 0; k < kept; ++k) {
    SetBlockNext(block.data(), next[k]);
    for (uint32_t i = 0; i < E; ++i) PutEntry(block.data(), i, entries[k * E + i]);
    loadedBlockOffset = position;
    if (std::memcmp(block.data(), copies.Block(k), blockSize) != 0) SaveBlock();
    positions.push_back(position);
    position = next[k];
  }

  loadedBlockOffset = 0;
  Rewind();
  // The chain is now exactly what was written back: the index is made from it directly.
  if (file) {
    index.Load(E, positions, next.get(), entries.get());
    indexStale = false;
  } else {
    MarkIndexStale();
  }
  // A write-back cut short is undone whole with the transaction: the index never shows some
  // blocks sorted and others not.
  EndChange(true);
  Close();
  return 0;
}

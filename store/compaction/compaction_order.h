// The order of the compaction's sort and the ways of reaching it. Which entry ends in which slot
// is part of the file format: the heap sort follows its fixed steps exactly, it is not stable, and
// equal entries end where those steps put them. The faster sort below is taken only where it
// gives the very same bytes.
#pragma once

#include <cstdint>
#include <vector>

#include "store/format/store_format.h"

namespace compaction_order {

// Entry a comes before entry b: ascending id; within one id, entries with space before those
// without, by ascending offset. The length plays no part.
inline bool ComesBefore(const IndexEntry& a, const IndexEntry& b) {
  if (a.id != b.id) return a.id < b.id;
  return a.offset != 0 && (b.offset == 0 || a.offset < b.offset);
}

inline bool SameBytes(const IndexEntry& a, const IndexEntry& b) {
  return a.id == b.id && a.offset == b.offset && a.length == b.length;
}

// Compaction tells the states apart by id and length: a freed record of length 0 keeps its
// offset but holds no space, and counts as an empty slot here.
inline bool IsEmptySlot(const IndexEntry& e) { return e.id == FreeId && e.length == 0; }
inline bool IsFreeExtent(const IndexEntry& e) { return e.id == FreeId && e.length != 0; }

// The heap sort of the file format, on positions 1..n (position k holds entries[k - 1]); n is at
// least 2, as the compaction sorts nothing shorter.
void HeapSort(IndexEntry* entries, uint64_t n);

// Sorts the chain's n entries as the heap sort would, where that can be told without it: when
// entries that compare equal are also equal byte for byte (in every sound store: empty slots are
// all alike, and ids and offsets are unique otherwise), any correct sort gives the very same
// bytes. False when that is not so: then only the heap sort's own steps, over the whole chain,
// decide where equal entries end, and the entries, left in some other order, are to be laid out
// anew for it. scratch is working room, kept by the caller so that compactions reuse it.
bool SortEntries(IndexEntry* entries, uint64_t n, std::vector<IndexEntry>& scratch);

}  // namespace compaction_order

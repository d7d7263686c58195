// The compaction's sort: the heap sort of the format and the faster ways to the same bytes.
#include "store/compaction/compaction_order.h"

#include <algorithm>
#include <cstddef>

namespace compaction_order {
namespace {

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

}  // namespace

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

bool SortEntries(IndexEntry* entries, uint64_t n, std::vector<IndexEntry>& scratch) {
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
  return true;
}

}  // namespace compaction_order

// The in-memory copy of the chain's entries and its three lookups.
#include "store/entry_index.h"

#include <algorithm>

namespace {

// The windows the writes search with, as the lookups tell the states apart: a record has an id
// and an offset, an empty slot neither, a free extent an offset alone.
bool IsRecord(const IndexEntry& e) { return e.id != FreeId && e.offset != 0; }
// The length plays no part here, and an entry with an id but offset 0 is in none of the three
// states, so no lookup finds it.
bool IsEmpty(const IndexEntry& e) { return e.id == FreeId && e.offset == 0; }
bool IsFree(const IndexEntry& e) { return e.id == FreeId && e.offset != 0; }

}  // namespace

// Must run before the first AppendBlock. The tree starts with one leaf, so node 1 is both the root
// and the leaf of position 0; node 0 stays unused.
void EntryIndex::Reset(uint32_t perBlock) {
  valid = true;
  entriesPerBlock = perBlock;
  blockOffsets.clear();
  nexts.clear();
  chainIndexByOffset.clear();
  entries.clear();
  recordAt.clear();
  duplicateIds = false;
  emptySlots.clear();
  freeTree.assign(2, 0);
  leaves = 1;
}

void EntryIndex::AppendBlock(uint32_t offset, const uint8_t* bytes) {
  const uint64_t chainIndex = blockOffsets.size();
  blockOffsets.push_back(offset);
  nexts.push_back(BlockNextOf(bytes));
  chainIndexByOffset[offset] = chainIndex;
  const uint64_t first = entries.size();
  entries.resize(first + entriesPerBlock);
  // With 4 entries a block, the first block takes leaves from 1 to 4 and the second to 8. Doubling
  // moves every leaf, so the old values cannot stay where they are.
  if (entries.size() > leaves) {
    // Grow the tree to a power of two that holds every position, and fill it anew.
    while (leaves < entries.size()) leaves *= 2;
    freeTree.assign(2 * leaves, 0);
    for (uint64_t p = 0; p < first; ++p) {
      if (IsFree(entries[p])) freeTree[leaves + p] = static_cast<uint64_t>(entries[p].length) + 1;
    }
    // Downwards, so that both children of a node are final before their maximum is taken.
    for (uint64_t node = leaves - 1; node >= 1; --node) {
      freeTree[node] = std::max(freeTree[2 * node], freeTree[2 * node + 1]);
    }
  }
  for (uint32_t slot = 0; slot < entriesPerBlock; ++slot) {
    Insert(first + slot, EntryOf(bytes, slot));
  }
}

// Blocks go from the end, so the positions of the kept ones never shift. Each slot leaves the
// lookups while its entry can still be read.
void EntryIndex::TruncateAfter(uint64_t chainIndex) {
  while (blockOffsets.size() > chainIndex + 1) {
    const uint64_t last = blockOffsets.size() - 1;
    for (uint32_t slot = 0; slot < entriesPerBlock; ++slot) Remove(last * entriesPerBlock + slot);
    chainIndexByOffset.erase(blockOffsets[last]);
    blockOffsets.pop_back();
    nexts.pop_back();
    entries.resize(entries.size() - entriesPerBlock);
  }
}

void EntryIndex::UpdateBlock(uint64_t chainIndex, const uint8_t* bytes) {
  nexts[chainIndex] = BlockNextOf(bytes);
  for (uint32_t slot = 0; slot < entriesPerBlock; ++slot) {
    const uint64_t position = chainIndex * entriesPerBlock + slot;
    const IndexEntry now = EntryOf(bytes, slot);
    const IndexEntry& before = entries[position];
    if (now.id != before.id || now.offset != before.offset || now.length != before.length) {
      Set(position, now);
    }
  }
}

bool EntryIndex::ChainIndexOf(uint32_t offset, uint64_t& chainIndex) const {
  auto it = chainIndexByOffset.find(offset);
  if (it == chainIndexByOffset.end()) return false;
  chainIndex = it->second;
  return true;
}

// Remove comes first because it tells from the old entry which lookup holds the position.
void EntryIndex::Set(uint64_t position, const IndexEntry& entry) {
  Remove(position);
  Insert(position, entry);
}

void EntryIndex::Remove(uint64_t position) {
  const IndexEntry old = entries[position];
  if (IsRecord(old)) {
    auto it = recordAt.find(old.id);
    // With duplicate ids the map may name another position, whose record must stay findable.
    if (it != recordAt.end() && it->second == position) recordAt.erase(it);
  } else if (IsEmpty(old)) {
    emptySlots.erase(position);
  } else if (IsFree(old)) {
    SetFreeValue(position, 0);
  }
  entries[position] = IndexEntry{0, 0, 0};  // in no state of interest until set
}

void EntryIndex::Insert(uint64_t position, const IndexEntry& entry) {
  entries[position] = entry;
  if (IsRecord(entry)) {
    // The position already mapped for an id wins; the flag then holds until Reset, even if a
    // duplicate is removed.
    if (!recordAt.emplace(entry.id, position).second) duplicateIds = true;
  } else if (IsEmpty(entry)) {
    emptySlots.insert(position);
  } else if (IsFree(entry)) {
    // One more than the length, so that a free extent of length 0 differs from the 0 of no extent;
    // in 64 bits the largest length does not wrap.
    SetFreeValue(position, static_cast<uint64_t>(entry.length) + 1);
  }
}

// Climbs from the leaf to the root: with 8 leaves, position 5 changes node 13, then 6, 3 and 1.
void EntryIndex::SetFreeValue(uint64_t position, uint64_t value) {
  uint64_t node = leaves + position;
  freeTree[node] = value;
  for (node /= 2; node >= 1; node /= 2) {
    freeTree[node] = std::max(freeTree[2 * node], freeTree[2 * node + 1]);
  }
}

bool EntryIndex::FindRecord(RecordId id, uint64_t start, uint64_t& at) const {
  auto it = recordAt.find(id);
  if (it == recordAt.end() || it->second < start) return false;
  at = it->second;
  return true;
}

bool EntryIndex::FindEmptySlot(uint64_t start, uint64_t& at) const {
  auto it = emptySlots.lower_bound(start);
  if (it == emptySlots.end()) return false;
  at = *it;
  return true;
}

// The lowest position in [low, high) at or after start whose value reaches need, or -1. With
// values 0, 11, 51, 31 and need 21, the left half (maximum 11) is skipped and position 2 found;
// from start 3 it is position 3.
int64_t EntryIndex::FirstFree(uint64_t node, uint64_t low, uint64_t high, uint64_t start,
                              uint64_t need) const {
  if (high <= start || freeTree[node] < need) return -1;
  if (high - low == 1) return static_cast<int64_t>(low);
  const uint64_t middle = low + (high - low) / 2;
  const int64_t left = FirstFree(2 * node, low, middle, start, need);
  // The left half's maximum may belong to a position before start, so the right half is still
  // tried.
  return left >= 0 ? left : FirstFree(2 * node + 1, middle, high, start, need);
}

// The need is raised by one like the stored values, so it is at least 1 and leaves without an
// extent never match.
bool EntryIndex::FindFreeExtent(uint32_t minLength, uint64_t start, uint64_t& at) const {
  const int64_t found = FirstFree(1, 0, leaves, start, static_cast<uint64_t>(minLength) + 1);
  if (found < 0 || static_cast<uint64_t>(found) >= entries.size()) return false;
  at = static_cast<uint64_t>(found);
  return true;
}

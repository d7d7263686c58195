// The in-memory copy of the chain's entries and its three lookups.
#include "store/index/entry_index.h"

#include <algorithm>

namespace {

// Moves runs of a sequence to their places where they lie: the runs keep their order, so those
// that move towards the front go first to last and those that move back last to first, and none
// overwrites what another has yet to take; runs of added entries are put in last.
template <typename T, typename AddedAt>
void MoveRuns(std::vector<T>& sequence, const std::vector<EntryIndex::MovedRun>& runs,
              AddedAt addedAt) {
  const auto at = [&](uint64_t p) { return sequence.begin() + static_cast<std::ptrdiff_t>(p); };
  for (const EntryIndex::MovedRun& run : runs) {
    if (!run.fromAdded && run.at < run.from) {
      std::copy(at(run.from), at(run.from + run.count), at(run.at));
    }
  }
  for (auto it = runs.rbegin(); it != runs.rend(); ++it) {
    if (!it->fromAdded && it->at > it->from) {
      std::copy_backward(at(it->from), at(it->from + it->count), at(it->at + it->count));
    }
  }
  for (const EntryIndex::MovedRun& run : runs) {
    if (!run.fromAdded) continue;
    for (uint64_t i = 0; i < run.count; ++i) sequence[run.at + i] = addedAt(run.from + i);
  }
}

}  // namespace

void EntryIndex::Reset(uint32_t perBlock) {
  valid = true;
  summarized = false;
  entriesPerBlock = perBlock;
  blockOffsets.clear();
  nexts.clear();
  byOffset.clear();
  entries.clear();
  accelerated = false;
  walked = 0;
  sortedIds.clear();
  idsAtMark = false;
  idsTaken = false;
  recordAt.clear();
  recordCount = 0;
  duplicateIds = false;
  changed.clear();
  changedList.clear();
  changedCount = 0;
  leaves = 0;
  freeTree.clear();
  emptyTree.clear();
  marked = false;
  changedSinceMark.clear();
}

void EntryIndex::MarkCompacted(uint64_t leadingRecords) {
  idsAtMark = idsTaken && leadingRecords == sortedIds.size();
  idsTaken = false;
  marked = true;
  markedSize = entries.size();
  markedRecords = leadingRecords;
  changedSinceMark.clear();
}

void EntryIndex::Adopt(uint32_t perBlock, std::vector<uint32_t>&& offsets,
                       std::vector<uint32_t>&& links, std::vector<IndexEntry>&& chainEntries) {
  Reset(perBlock);
  blockOffsets = std::move(offsets);
  nexts = std::move(links);
  entries = std::move(chainEntries);
  changed.assign(blockOffsets.size(), 0);
  SortByOffset();
}

void EntryIndex::NoteCompacted(uint64_t k, std::vector<uint64_t>& touched) {
  if (!changed[k]) {
    changed[k] = 1;
    changedList.push_back(k);
    ++changedCount;
  }
  if (touched.empty() || touched.back() != k) touched.push_back(k);
}

void EntryIndex::TakeCompaction(const Compacted& compacted) {
  const bool fromMark = marked && idsAtMark;
  marked = false;
  changedSinceMark.clear();
  summarized = false;
  if (compacted.kept > 0) TruncateAfter(compacted.kept - 1);
  const uint32_t E = entriesPerBlock;
  std::vector<uint64_t>& touched = touchedBlocks;
  touched.clear();
  if (compacted.tail) {
    // Every block a run lands in changes; of the tail's, those whose entries differ.
    for (const MovedRun& run : *compacted.movedRuns) {
      for (uint64_t k = run.at / E; k * E < run.at + run.count; ++k) NoteCompacted(k, touched);
    }
    MoveRuns(entries, *compacted.movedRuns, [&](uint64_t i) { return (*compacted.added)[i]; });
    const std::vector<IndexEntry>& tail = *compacted.tail;
    const uint64_t out = compacted.leadingRecords;
    for (uint64_t p = out; p < out + tail.size();) {
      const uint64_t k = p / E;
      const uint64_t end = std::min<uint64_t>((k + 1) * E, out + tail.size());
      const auto from = tail.begin() + static_cast<std::ptrdiff_t>(p - out);
      const auto to = tail.begin() + static_cast<std::ptrdiff_t>(end - out);
      const auto there = entries.begin() + static_cast<std::ptrdiff_t>(p);
      if (!std::equal(from, to, there, [](const IndexEntry& x, const IndexEntry& y) {
            return x.id == y.id && x.offset == y.offset && x.length == y.length;
          })) {
        std::copy(from, to, there);
        NoteCompacted(k, touched);
      }
      p = end;
    }
    // Runs come in the order they land, and the tail behind them: touched is ascending already.
  } else {
    const std::vector<uint64_t>& blocks = *compacted.changedBlocks;
    const std::vector<IndexEntry>& blockEntries = *compacted.blockEntries;
    for (uint64_t i = 0; i < blocks.size(); ++i) {
      const uint64_t k = blocks[i];
      if (compacted.links) nexts[k] = (*compacted.links)[k];
      std::copy(blockEntries.begin() + static_cast<std::ptrdiff_t>(i * E),
                blockEntries.begin() + static_cast<std::ptrdiff_t>((i + 1) * E),
                entries.begin() + static_cast<std::ptrdiff_t>(k * E));
      NoteCompacted(k, touched);
    }
  }
  // The blocks of the leading records hold records alone: no free extent, no empty slot. A
  // compaction where new ids sort first touches every one of them, and most already said so.
  const uint64_t recordsAlone = accelerated ? std::min(leaves, compacted.leadingRecords / E) : 0;
  if (recordsAlone > 0) {
    ClearLeavesBefore(freeTree, 1, 0, leaves, recordsAlone);
    ClearLeavesBefore(emptyTree, 1, 0, leaves, recordsAlone);
  }
  for (uint64_t k : touched) {
    if (k >= recordsAlone) RefreshBlock(k);
  }
  // Blocks written since they were listed stay in the list; a long merge would grow it without
  // end.
  if (changedList.size() > 2 * changedCount + 64) {
    changedList.clear();
    for (uint64_t k = 0; k < changed.size(); ++k) {
      if (changed[k]) changedList.push_back(k);
    }
  }
  // Records moved between blocks wholesale: where each id lies is found anew, from the moves
  // where they are known, else in one pass.
  if (accelerated &&
      !(fromMark && !duplicateIds && compacted.movedRuns && ReindexMovedIds(compacted))) {
    IndexIds();
  }
  // Holds for the mark that the caller sets next, if it does.
  idsTaken = accelerated && !duplicateIds && sortedIds.size() == compacted.leadingRecords;
}

bool EntryIndex::ReindexMovedIds(const Compacted& compacted) {
  const uint64_t lead = compacted.leadingRecords;
  const uint64_t before = sortedIds.size();
  // Positions that no run covers hold what they held at the mark, and sortedIds has their ids; a
  // run of records that were in place at the mark takes theirs along.
  for (const MovedRun& run : *compacted.movedRuns) {
    if (run.at + run.count > lead || (!run.fromAdded && run.from + run.count > before)) {
      return false;
    }
  }
  sortedIds.resize(std::max(before, lead));
  MoveRuns(sortedIds, *compacted.movedRuns, [&](uint64_t i) { return (*compacted.added)[i].id; });
  sortedIds.resize(lead);
  // Positions past the mark's leading records are new to them: each must be some run's.
  for (uint64_t p = before; p < lead; ++p) {
    if (sortedIds[p] != entries[p].id) return false;
  }
  // The ids rise everywhere: the mark's did, so only where runs begin and end, and within the
  // added ones, which may hold one id twice, is there anything to look at.
  auto rises = [&](uint64_t p) { return p == 0 || p >= lead || sortedIds[p - 1] < sortedIds[p]; };
  for (const MovedRun& run : *compacted.movedRuns) {
    if (!rises(run.at) || !rises(run.at + run.count)) return false;
    if (!run.fromAdded) continue;
    for (uint64_t p = run.at + 1; p < run.at + run.count; ++p) {
      if (!rises(p)) return false;
    }
  }
  // Every record now leads the chain: nothing is left for the map.
  ClearIds(0);
  duplicateIds = false;
  return true;
}

void EntryIndex::EncodeBlock(uint64_t chainIndex, uint8_t* bytes) const {
  SetBlockNext(bytes, nexts[chainIndex]);
  for (uint32_t slot = 0; slot < entriesPerBlock; ++slot) {
    PutEntry(bytes, slot, entries[chainIndex * entriesPerBlock + slot]);
  }
}

void EntryIndex::KeepChanged(uint64_t chainIndex) {
  if (changed[chainIndex]) return;
  changed[chainIndex] = 1;
  changedList.push_back(chainIndex);
  ++changedCount;
}

void EntryIndex::WrittenBlock(uint64_t chainIndex) {
  if (chainIndex >= changed.size() || !changed[chainIndex]) return;
  changed[chainIndex] = 0;
  if (--changedCount == 0) changedList.clear();
}

void EntryIndex::ForgetChangedBlocks() {
  std::fill(changed.begin(), changed.end(), 0);
  changedList.clear();
  changedCount = 0;
}

void EntryIndex::SortByOffset() {
  byOffset.reserve(blockOffsets.size());
  for (uint64_t k = 0; k < blockOffsets.size(); ++k) byOffset.emplace_back(blockOffsets[k], k);
  // A chain grown at the file's end lies in file order already.
  if (!std::is_sorted(byOffset.begin(), byOffset.end()))
    std::sort(byOffset.begin(), byOffset.end());
  if (acceleration == Acceleration::Always ||
      (accelerateOnLoad && acceleration == Acceleration::WhenBusy)) {
    Accelerate();
  }
}

void EntryIndex::NoteWalked(uint64_t entriesWalked) {
  walked += entriesWalked;
  if (acceleration == Acceleration::WhenBusy &&
      walked > WalksBeforeAccelerating * (entries.size() + entriesPerBlock)) {
    accelerateOnLoad = true;
    Accelerate();
  }
}

void EntryIndex::Accelerate() {
  accelerated = true;
  IndexIds();
  leaves = 1;
  Regrow(blockOffsets.size());
}

void EntryIndex::IndexIds() {
  idsAtMark = false;
  // The records in ascending id order from the first entry, as a compaction leaves them.
  uint64_t run = 0;
  while (run < entries.size() && IsRecord(entries[run]) &&
         (run == 0 || entries[run].id > entries[run - 1].id)) {
    ++run;
  }
  sortedIds.resize(run);
  for (uint64_t p = 0; p < run; ++p) sortedIds[p] = entries[p].id;
  uint64_t others = 0;
  for (uint64_t p = run; p < entries.size(); ++p) others += IsRecord(entries[p]) ? 1 : 0;
  ClearIds(others);
  duplicateIds = false;
  for (uint64_t p = run; p < entries.size(); ++p) {
    const IndexEntry& e = entries[p];
    if (!IsRecord(e)) continue;
    uint64_t there = 0;
    if (PositionOf(e.id, there) || !InsertId(e.id, p)) duplicateIds = true;
  }
}

void EntryIndex::Regrow(uint64_t blocks) {
  while (leaves < blocks) leaves *= 2;
  freeTree.assign(2 * leaves, 0);
  emptyTree.assign(2 * leaves, 0);
  for (uint64_t k = 0; k < blockOffsets.size(); ++k) {
    uint64_t longest = 0;
    uint64_t empty = 0;
    for (uint64_t p = k * entriesPerBlock; p < (k + 1) * entriesPerBlock; ++p) {
      if (IsFree(entries[p])) longest = std::max<uint64_t>(longest, entries[p].length + 1ull);
      if (IsEmpty(entries[p])) empty = 1;
    }
    freeTree[leaves + k] = longest;
    emptyTree[leaves + k] = empty;
  }
  for (uint64_t node = leaves - 1; node >= 1; --node) {
    freeTree[node] = std::max(freeTree[2 * node], freeTree[2 * node + 1]);
    emptyTree[node] = std::max(emptyTree[2 * node], emptyTree[2 * node + 1]);
  }
}

void EntryIndex::RefreshBlock(uint64_t chainIndex) {
  if (!accelerated || chainIndex >= leaves) return;
  uint64_t longest = 0;
  uint64_t empty = 0;
  if (chainIndex < blockOffsets.size()) {
    for (uint64_t p = chainIndex * entriesPerBlock; p < (chainIndex + 1) * entriesPerBlock; ++p) {
      if (IsFree(entries[p])) longest = std::max<uint64_t>(longest, entries[p].length + 1ull);
      if (IsEmpty(entries[p])) empty = 1;
    }
  }
  SetValue(freeTree, leaves, chainIndex, longest);
  SetValue(emptyTree, leaves, chainIndex, empty);
}

void EntryIndex::AppendBlock(uint32_t offset, const uint8_t* bytes) {
  const uint64_t chainIndex = blockOffsets.size();
  blockOffsets.push_back(offset);
  nexts.push_back(BlockNextOf(bytes));
  changed.push_back(0);
  const auto where =
      std::lower_bound(byOffset.begin(), byOffset.end(), std::make_pair(offset, uint64_t{0}));
  byOffset.insert(where, std::make_pair(offset, chainIndex));
  const uint64_t first = entries.size();
  entries.resize(first + entriesPerBlock, IndexEntry{0, 0, 0});
  for (uint32_t slot = 0; slot < entriesPerBlock; ++slot) {
    Insert(first + slot, EntryOf(bytes, slot));
  }
  if (accelerated && blockOffsets.size() > leaves) {
    Regrow(blockOffsets.size());
  } else {
    RefreshBlock(chainIndex);
  }
}

void EntryIndex::TruncateAfter(uint64_t chainIndex) {
  if (blockOffsets.size() <= chainIndex + 1) return;
  if (marked && (chainIndex + 1) * entriesPerBlock < markedSize) marked = false;
  while (blockOffsets.size() > chainIndex + 1) {
    const uint64_t last = blockOffsets.size() - 1;
    for (uint32_t slot = 0; slot < entriesPerBlock; ++slot) Remove(last * entriesPerBlock + slot);
    blockOffsets.pop_back();
    nexts.pop_back();
    if (changed.back()) {
      changedList.erase(std::remove(changedList.begin(), changedList.end(), last),
                        changedList.end());
      --changedCount;
    }
    changed.pop_back();
    entries.resize(entries.size() - entriesPerBlock);
    RefreshBlock(last);
  }
  byOffset.erase(
      std::remove_if(byOffset.begin(), byOffset.end(),
                     [&](const std::pair<uint32_t, uint64_t>& b) { return b.second > chainIndex; }),
      byOffset.end());
}

void EntryIndex::UpdateBlock(uint64_t chainIndex, const uint8_t* bytes) {
  nexts[chainIndex] = BlockNextOf(bytes);
  // The trees follow free extents and empty slots only: a record that replaces a record leaves
  // them as they are.
  bool treesChange = false;
  for (uint32_t slot = 0; slot < entriesPerBlock; ++slot) {
    const uint64_t position = chainIndex * entriesPerBlock + slot;
    const IndexEntry now = EntryOf(bytes, slot);
    const IndexEntry& before = entries[position];
    if (now.id != before.id || now.offset != before.offset || now.length != before.length) {
      treesChange = treesChange || !IsRecord(before) || !IsRecord(now);
      Remove(position);
      Insert(position, now);
    }
  }
  if (treesChange) RefreshBlock(chainIndex);
}

bool EntryIndex::ChainIndexOf(uint32_t offset, uint64_t& chainIndex) const {
  // Every lookup starts at the first block.
  if (!blockOffsets.empty() && blockOffsets[0] == offset) {
    chainIndex = 0;
    return true;
  }
  const auto it =
      std::lower_bound(byOffset.begin(), byOffset.end(), std::make_pair(offset, uint64_t{0}));
  if (it == byOffset.end() || it->first != offset) return false;
  chainIndex = it->second;
  return true;
}

bool EntryIndex::AnyBlockOverlaps(uint32_t offset, uint64_t end, uint32_t blockSize) const {
  // Blocks starting before offset - blockSize + 1 end at or before offset.
  const uint32_t from = offset >= blockSize ? offset - blockSize + 1 : 0;
  const auto it =
      std::lower_bound(byOffset.begin(), byOffset.end(), std::make_pair(from, uint64_t{0}));
  return it != byOffset.end() && it->first < end;
}

void EntryIndex::Remove(uint64_t position) {
  summarized = false;
  const IndexEntry old = entries[position];
  if (marked && position < markedSize) {
    // Beyond this many changes a compaction would look at most entries anyway.
    if (changedSinceMark.size() >= 4096 + entries.size() / 2) {
      marked = false;
      changedSinceMark.clear();
    } else {
      changedSinceMark.push_back(Before{position, old});
    }
  }
  entries[position] = IndexEntry{0, 0, 0};  // in no state of interest until set
  if (accelerated && IsRecord(old)) EraseId(old.id, position);
}

void EntryIndex::Insert(uint64_t position, const IndexEntry& entry) {
  summarized = false;
  entries[position] = entry;
  if (!accelerated || !IsRecord(entry)) return;
  uint64_t there = 0;
  if (PositionOf(entry.id, there)) {
    // Back in its place in the ordered run, it is found there; anywhere else it is a second
    // record of the id.
    if (there != position) duplicateIds = true;
    return;
  }
  if (!InsertId(entry.id, position)) duplicateIds = true;
}

void EntryIndex::SetValue(std::vector<uint64_t>& tree, uint64_t leaves, uint64_t leaf,
                          uint64_t value) {
  uint64_t node = leaves + leaf;
  if (tree[node] == value) return;
  tree[node] = value;
  for (node /= 2; node >= 1; node /= 2) tree[node] = std::max(tree[2 * node], tree[2 * node + 1]);
}

void EntryIndex::ClearLeavesBefore(std::vector<uint64_t>& tree, uint64_t node, uint64_t low,
                                   uint64_t high, uint64_t end) {
  if (low >= end || tree[node] == 0) return;
  if (high - low == 1) {
    tree[node] = 0;
    return;
  }
  const uint64_t middle = low + (high - low) / 2;
  ClearLeavesBefore(tree, 2 * node, low, middle, end);
  ClearLeavesBefore(tree, 2 * node + 1, middle, high, end);
  tree[node] = std::max(tree[2 * node], tree[2 * node + 1]);
}

int64_t EntryIndex::FirstAtLeast(const std::vector<uint64_t>& tree, uint64_t node, uint64_t low,
                                 uint64_t high, uint64_t start, uint64_t need) {
  if (high <= start || tree[node] < need) return -1;
  if (high - low == 1) return static_cast<int64_t>(low);
  const uint64_t middle = low + (high - low) / 2;
  const int64_t left = FirstAtLeast(tree, 2 * node, low, middle, start, need);
  return left >= 0 ? left : FirstAtLeast(tree, 2 * node + 1, middle, high, start, need);
}

template <typename Matches>
bool EntryIndex::FindThroughTree(const std::vector<uint64_t>& tree, uint64_t need, uint64_t start,
                                 Matches matches, uint64_t& at) const {
  uint64_t block = start / entriesPerBlock;
  uint64_t from = start;
  while (block < blockOffsets.size()) {
    const int64_t found = FirstAtLeast(tree, 1, 0, leaves, block, need);
    if (found < 0 || static_cast<uint64_t>(found) >= blockOffsets.size()) return false;
    block = static_cast<uint64_t>(found);
    for (uint64_t p = std::max(from, block * entriesPerBlock); p < (block + 1) * entriesPerBlock;
         ++p) {
      if (matches(entries[p])) {
        at = p;
        return true;
      }
    }
    // Only the block the search began in can hold its match before start.
    ++block;
  }
  return false;
}

template <typename Matches>
bool EntryIndex::WalkFrom(uint64_t start, Matches matches, uint64_t& at) {
  for (uint64_t p = start; p < entries.size(); ++p) {
    if (matches(entries[p])) {
      at = p;
      NoteWalked(p + 1 - start);
      return true;
    }
  }
  NoteWalked(entries.size() - std::min<uint64_t>(start, entries.size()));
  return false;
}

bool EntryIndex::WalkForIdSummarizing(RecordId id, uint64_t& at) {
  Summary seen;
  seen.firstEmpty = entries.size();
  for (uint64_t p = 0; p < entries.size(); ++p) {
    const IndexEntry& e = entries[p];
    if (IsRecord(e)) {
      if (e.id == id) {
        at = p;
        NoteWalked(p + 1);
        return true;
      }
      if (!seen.anyRecord || e.id > seen.highestId) seen.highestId = e.id;
      seen.anyRecord = true;
    } else if (IsFree(e)) {
      seen.longestFreePlusOne =
          std::max<uint64_t>(seen.longestFreePlusOne, static_cast<uint64_t>(e.length) + 1);
    } else if (IsEmpty(e) && seen.firstEmpty == entries.size()) {
      seen.firstEmpty = p;
    }
  }
  // Every entry was seen: what the next lookups ask is known until the entries change. Taking
  // the summary first: the walk just noted may be the one that builds the map and the trees.
  summary = seen;
  summarized = true;
  NoteWalked(entries.size());
  return false;
}

bool EntryIndex::FindRecord(RecordId id, uint64_t start, uint64_t& at) {
  if (!accelerated) {
    // An id above every record's is nowhere: new ids come from the tick and mostly are.
    if (summarized && (!summary.anyRecord || id > summary.highestId)) return false;
    // A walk from the first entry that finds nothing has seen them all.
    if (!summarized && start == 0) return WalkForIdSummarizing(id, at);
    return WalkFrom(
        start, [id](const IndexEntry& e) { return e.id == id && IsRecord(e); }, at);
  }
  uint64_t position = 0;
  if (!PositionOf(id, position) || position < start) return false;
  at = position;
  return true;
}

bool EntryIndex::FindEmptySlot(uint64_t start, uint64_t& at) {
  const auto empty = [](const IndexEntry& e) { return IsEmpty(e); };
  if (!accelerated) {
    if (!summarized || start > summary.firstEmpty) return WalkFrom(start, empty, at);
    if (summary.firstEmpty >= entries.size()) return false;
    at = summary.firstEmpty;
    return true;
  }
  return FindThroughTree(emptyTree, 1, start, empty, at);
}

bool EntryIndex::FindFreeExtent(uint32_t minLength, uint64_t start, uint64_t& at) {
  const auto fits = [minLength](const IndexEntry& e) { return IsFree(e) && e.length >= minLength; };
  if (!accelerated) {
    if (summarized && summary.longestFreePlusOne <= minLength) return false;
    return WalkFrom(start, fits, at);
  }
  return FindThroughTree(freeTree, static_cast<uint64_t>(minLength) + 1, start, fits, at);
}

namespace {

uint64_t Slot(RecordId id, uint64_t mask) {
  return (static_cast<uint64_t>(id) * 0x9E3779B97F4A7C15ull >> 20) & mask;
}

}  // namespace

void EntryIndex::ClearIds(uint64_t expected) {
  uint64_t buckets = 16;
  while (7 * buckets < 8 * expected) buckets *= 2;
  recordAt.assign(buckets, IdBucket{FreeId, 0});
  recordCount = 0;
}

bool EntryIndex::InsertId(RecordId id, uint64_t position) {
  if (8 * (recordCount + 1) > 7 * recordAt.size()) {
    std::vector<IdBucket> old;
    old.swap(recordAt);
    ClearIds(recordCount + 1);
    for (const IdBucket& b : old) {
      if (b.id != FreeId) InsertId(b.id, b.position);
    }
  }
  const uint64_t mask = recordAt.size() - 1;
  for (uint64_t i = Slot(id, mask);; i = (i + 1) & mask) {
    if (recordAt[i].id == id) return false;
    if (recordAt[i].id == FreeId) {
      recordAt[i] = IdBucket{id, static_cast<uint32_t>(position)};
      ++recordCount;
      return true;
    }
  }
}

const EntryIndex::IdBucket* EntryIndex::FindId(RecordId id) const {
  const uint64_t mask = recordAt.size() - 1;
  for (uint64_t i = Slot(id, mask);; i = (i + 1) & mask) {
    if (recordAt[i].id == id) return &recordAt[i];
    if (recordAt[i].id == FreeId) return nullptr;
  }
}

bool EntryIndex::PositionOf(RecordId id, uint64_t& position) const {
  if (const IdBucket* bucket = FindId(id)) {
    position = bucket->position;
    return true;
  }
  const auto it = std::lower_bound(sortedIds.begin(), sortedIds.end(), id);
  if (it == sortedIds.end() || *it != id) return false;
  const uint64_t p = static_cast<uint64_t>(it - sortedIds.begin());
  // The ordered run tells where the id was; the entry says whether it still is.
  if (entries[p].id != id || !IsRecord(entries[p])) return false;
  position = p;
  return true;
}

void EntryIndex::EraseId(RecordId id, uint64_t position) {
  const uint64_t mask = recordAt.size() - 1;
  uint64_t i = Slot(id, mask);
  for (;; i = (i + 1) & mask) {
    if (recordAt[i].id == FreeId) return;
    if (recordAt[i].id == id) break;
  }
  if (recordAt[i].position != position) return;
  // Backward-shift deletion keeps every probe chain unbroken without tombstones.
  uint64_t hole = i;
  for (uint64_t j = (hole + 1) & mask; recordAt[j].id != FreeId; j = (j + 1) & mask) {
    const uint64_t home = Slot(recordAt[j].id, mask);
    // Move j into the hole unless its home lies cyclically in (hole, j].
    const bool stays = hole <= j ? (home > hole && home <= j) : (home > hole || home <= j);
    if (!stays) {
      recordAt[hole] = recordAt[j];
      hole = j;
    }
  }
  recordAt[hole] = IdBucket{FreeId, 0};
  --recordCount;
}

// The index scan (FindEntry), the lookups of the writes that the entry index answers in its
// place, and the operations that only read the store: ListIds, ForEachRecord and its pass in
// file order, Exists, Read.
// Every operation starts again at the first block.
#include <algorithm>
#include <utility>
#include <vector>

#include "store/record_store.h"

int RecordStore::FindEntry(RecordId idLow, RecordId idHigh, uint32_t offsetLow, uint32_t offsetHigh,
                           uint32_t minLength) {
  StoreLockGuard guard(lock);
  // A closed file (a failed Rewind, an earlier failure) leaves a stale cache: nothing is found.
  if (!pager.IsOpen() || loadedBlockOffset == 0) return 0;
  for (;;) {
    for (uint32_t i = cursor; i < entriesPerBlock; ++i) {
      const IndexEntry entry = EntryOf(block.data(), i);
      if (entry.id >= idLow && entry.id <= idHigh && entry.offset >= offsetLow &&
          entry.offset <= offsetHigh && entry.length >= minLength) {
        cursor = i;
        return 1;
      }
    }
    if (BlockNextOf(block.data()) == 0) return 0;
    if (!StepToNextBlock()) return 0;
    cursor = 0;
  }
}

bool RecordStore::GoToIndexed(ChainIndex::Answer answer, const ChainIndex::Place& at,
                              const Window& window, int& result) {
  if (answer == ChainIndex::Answer::Unanswered) return false;
  if (answer == ChainIndex::Answer::Missing) {
    // A scan that finds nothing ends on the last block of the chain.
    LoadBlock(at.blockOffset);
    result = 0;
    return true;
  }
  const ChainIndex::Place from = CursorPlace();
  result = LoadBlock(at.blockOffset) ? 1 : 0;
  if (!result) return true;
  cursor = at.slot;
  // The index answers for the chain as it was given; should the block say otherwise, the scan
  // decides, from the place the search began at.
  const IndexEntry e = CurrentEntry();
  if (e.id < window.idLow || e.id > window.idHigh || e.offset < window.offsetLow ||
      e.offset > window.offsetHigh || e.length < window.minLength) {
    index.Drop();
    if (!LoadBlock(from.blockOffset)) {
      result = 0;
      return true;
    }
    cursor = from.slot;
    return false;
  }
  return true;
}

int RecordStore::FindRecord(RecordId id) {
  // FreeId names no record: its window holds the free extents.
  if (id == FreeId) return FindFreeExtent(0);
  StoreLockGuard guard(lock);
  if (!pager.IsOpen() || loadedBlockOffset == 0) return 0;
  const Window window{id, id, 1, 0xFFFFFFFFu, 0};
  ChainIndex::Place at{};
  int found = 0;
  if (GoToIndexed(index.FindRecord(CurrentShape(), id, CursorPlace(), at), at, window, found))
    return found;
  return FindEntry(window.idLow, window.idHigh, window.offsetLow, window.offsetHigh,
                   window.minLength);
}

int RecordStore::FindEmptySlot() {
  StoreLockGuard guard(lock);
  if (!pager.IsOpen() || loadedBlockOffset == 0) return 0;
  const Window window{FreeId, FreeId, 0, 0, 0};
  ChainIndex::Place at{};
  int found = 0;
  if (GoToIndexed(index.FindEmptySlot(CurrentShape(), CursorPlace(), at), at, window, found))
    return found;
  return FindEntry(window.idLow, window.idHigh, window.offsetLow, window.offsetHigh,
                   window.minLength);
}

int RecordStore::FindFreeExtent(uint32_t minLength) {
  StoreLockGuard guard(lock);
  if (!pager.IsOpen() || loadedBlockOffset == 0) return 0;
  const Window window{FreeId, FreeId, 1, 0xFFFFFFFFu, minLength};
  ChainIndex::Place at{};
  int found = 0;
  if (GoToIndexed(index.FindFreeExtent(CurrentShape(), minLength, CursorPlace(), at), at, window,
                  found)) {
    return found;
  }
  return FindEntry(window.idLow, window.idHigh, window.offsetLow, window.offsetHigh,
                   window.minLength);
}

uint32_t RecordStore::ListIds(RecordId* ids, uint32_t capacity, RecordId idLow, RecordId idHigh) {
  if (!Open()) return 0;
  uint32_t count = 0;
  {
    StoreLockGuard guard(lock);
    Rewind();
    while (FindEntry(idLow, idHigh, 1, 0xFFFFFFFFu, 0)) {
      if (count < capacity) ids[count] = CurrentEntry().id;
      ++cursor;
      ++count;
    }
    // A scan that stopped on a block it could not read found nothing it can vouch for.
    if (!pager.IsOpen()) count = 0;
  }
  Close();
  return count;
}

namespace {

// A pass in file order sorts the records only to the stretch of this many bytes each lies in:
// the reads fill windows of about this size, and within one the order costs nothing.
constexpr uint32_t StretchShift = 15;

// A pass asks for the record this many ahead of the one it visits. The records of a large store
// lie far beyond the processor's caches, and each is looked at once: without the hint the pass
// waits on the memory at every record in turn.
constexpr size_t LookAhead = 32;

// The positions in entries of its records, each with its place among them in chain order, by
// the stretch of the file (of size bytes) that the record starts in, in chain order within one.
std::vector<std::pair<uint32_t, uint32_t>> RecordsByStretch(const std::vector<IndexEntry>& entries,
                                                            uint32_t size) {
  const uint32_t last = size >> StretchShift;
  const auto stretchOf = [last](const IndexEntry& entry) {
    return std::min(entry.offset >> StretchShift, last);
  };
  std::vector<uint32_t> starts(static_cast<size_t>(last) + 2, 0);
  for (const IndexEntry& entry : entries) {
    if (IsRecord(entry)) ++starts[stretchOf(entry) + 1];
  }
  for (size_t k = 1; k < starts.size(); ++k) starts[k] += starts[k - 1];
  std::vector<std::pair<uint32_t, uint32_t>> order(starts.back());
  uint32_t place = 0;
  for (uint32_t i = 0; i < entries.size(); ++i) {
    if (IsRecord(entries[i])) order[starts[stretchOf(entries[i])]++] = {i, place++};
  }
  return order;
}

}  // namespace

template <typename Visit>
int RecordStore::VisitRecords(bool inFileOrder, const Visit& visit) {
  if (!Open()) return 0;
  bool ok = true;
  {
    StoreLockGuard guard(lock);
    std::vector<uint8_t> record;
    // A damaged entry may claim any length: only bytes the file really holds are made room for.
    // The visitor cannot change the store, so its size holds throughout.
    uint32_t size = 0;
    const bool sized = pager.Size(size);
    // Visits one record; false when the pass ends there: the visitor stopped, or the record
    // could not be read (the file is then closed).
    const auto goesOn = [&](uint64_t place, const IndexEntry& entry) {
      if (entry.length > 0 &&
          (!sized || static_cast<uint64_t>(entry.offset) + entry.length > size)) {
        if (sized) {
          pager.NoteStoreDamage("is a damaged store: a record reaches past the end of the file");
        }
        CloseFile();
        return false;
      }
      // A record that lies inside one read window is looked at there; only one that straddles
      // two, or lies under a pending write, is copied out.
      const uint8_t* bytes = nullptr;
      if (entry.length > 0 && pager.ViewInPlace(entry.offset, entry.length, bytes)) {
        return visit(place, entry.id, bytes, entry.length);
      }
      record.resize(entry.length);
      if (!pager.Read(entry.offset, record.data(), entry.length)) {
        CloseFile();
        return false;
      }
      return visit(place, entry.id, record.data(), entry.length);
    };
    // A record over an index block (only in a damaged file) reads what the chain holds now: blocks
    // that a compaction changed in memory are handed to the pager before the pass, once, rather
    // than asked after at every record.
    if (!index.WriteChangedBlocks()) {
      CloseFile();
    } else if (index.HoldsCurrentChain()) {
      // The index holds the chain's entries in chain order, as the scan would meet them; the
      // visitor cannot change them.
      const std::vector<IndexEntry>& entries = index.CurrentChain().Entries();
      const auto prefetch = [&](const IndexEntry& entry) {
        if (IsRecord(entry)) pager.Prefetch(entry.offset);
      };
      if (inFileOrder) {
        const std::vector<std::pair<uint32_t, uint32_t>> order = RecordsByStretch(entries, size);
        for (size_t k = 0; k < order.size(); ++k) {
          if (k + LookAhead < order.size()) prefetch(entries[order[k + LookAhead].first]);
          if (!goesOn(order[k].second, entries[order[k].first])) break;
        }
      } else {
        uint64_t place = 0;
        for (size_t k = 0; k < entries.size(); ++k) {
          if (k + LookAhead < entries.size()) prefetch(entries[k + LookAhead]);
          if (IsRecord(entries[k]) && !goesOn(place++, entries[k])) break;
        }
      }
    } else {
      // A chain the index cannot hold goes in chain order.
      Rewind();
      uint64_t place = 0;
      while (FindEntry(0, 0xFFFFFFFEu, 1, 0xFFFFFFFFu, 0) && goesOn(place++, CurrentEntry())) {
        ++cursor;
      }
    }
    ok = pager.IsOpen();
  }
  Close();
  return ok ? 1 : 0;
}

int RecordStore::ForEachRecord(
    const std::function<bool(RecordId id, const uint8_t* data, uint32_t length)>& visit) {
  return VisitRecords(false, [&visit](uint64_t, RecordId id, const uint8_t* data, uint32_t length) {
    return visit(id, data, length);
  });
}

int RecordStore::ForEachRecordInFileOrder(
    const std::function<bool(uint64_t place, RecordId id, const uint8_t* data, uint32_t length)>&
        visit) {
  return VisitRecords(true, visit);
}

int RecordStore::Exists(RecordId id) {
  if (!Open()) return 0;
  int found;
  {
    StoreLockGuard guard(lock);
    Rewind();
    found = FindRecord(id);
  }
  Close();
  return found;
}

int RecordStore::Read(RecordId id, uint8_t* buffer, uint32_t& length) {
  if (!Open()) return 0;
  StoreLockGuard guard(lock);
  Rewind();
  if (!FindRecord(id)) {
    length = 0;
    Close();
    return 0;
  }
  const IndexEntry entry = CurrentEntry();
  const uint32_t wanted = length;
  length = entry.length;
  if (buffer == nullptr) {
    Close();
    return 1;
  }
  const uint32_t n = std::min(wanted, entry.length);
  if (!index.WriteChangedBlocksOver(entry.offset, n) || !pager.Read(entry.offset, buffer, n)) {
    CloseFile();
    return 0;
  }
  Close();
  return 1;
}

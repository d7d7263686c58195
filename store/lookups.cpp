// The index scan and the operations that only read the store: FindEntry, ListIds, Exists, Read.
// Every lookup starts again at the first block; there is no index beside the chain.
#include <algorithm>

#include "store/record_store.h"

int RecordStore::FindEntry(RecordId idLow, RecordId idHigh, uint32_t offsetLow,
                           uint32_t offsetHigh, uint32_t minLength) {
  StoreLockGuard guard(lock);
  // A closed file (a failed Rewind, an earlier failure) leaves a stale cache: nothing is found.
  if (!file || loadedBlockOffset == 0) return 0;
  int indexed = 0;
  if (FindThroughIndex(idLow, idHigh, offsetLow, offsetHigh, minLength, indexed)) return indexed;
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
    if (!file) count = 0;
  }
  Close();
  return count;
}

int RecordStore::ForEachRecord(
    const std::function<bool(RecordId id, const uint8_t* data, uint32_t length)>& visit) {
  if (!Open()) return 0;
  bool ok = true;
  {
    StoreLockGuard guard(lock);
    std::vector<uint8_t> record;
    // A damaged entry may claim any length: only bytes the file really holds are made room for.
    // The visitor cannot change the store, so its size holds throughout.
    uint32_t size = 0;
    const bool sized = FileSize(size);
    auto visitEntry = [&](const IndexEntry& entry, bool& more) {
      if (entry.length > 0 &&
          (!sized || static_cast<uint64_t>(entry.offset) + entry.length > size)) {
        return false;
      }
      record.resize(entry.length);
      if (!ReadFile(entry.offset, record.data(), entry.length)) return false;
      more = visit(entry.id, record.data(), entry.length);
      return true;
    };
    bool more = true;
    if (indexEnabled && index.Valid()) {
      // The index holds the chain's entries in chain order, as the scan would meet them; the
      // visitor cannot change them.
      for (const IndexEntry& entry : index.Entries()) {
        if (entry.id == FreeId || entry.offset == 0) continue;
        if (!visitEntry(entry, more)) {
          CloseFile();
          break;
        }
        if (!more) break;
      }
    } else {
      Rewind();
      while (FindEntry(0, 0xFFFFFFFEu, 1, 0xFFFFFFFFu, 0)) {
        if (!visitEntry(CurrentEntry(), more)) {
          CloseFile();
          break;
        }
        if (!more) break;
        ++cursor;
      }
    }
    ok = file != nullptr;
  }
  Close();
  return ok ? 1 : 0;
}

int RecordStore::Exists(RecordId id) {
  if (!Open()) return 0;
  int found;
  {
    StoreLockGuard guard(lock);
    Rewind();
    found = FindEntry(id, id, 1, 0xFFFFFFFFu, 0);
  }
  Close();
  return found;
}

int RecordStore::Read(RecordId id, uint8_t* buffer, uint32_t& length) {
  if (!Open()) return 0;
  StoreLockGuard guard(lock);
  Rewind();
  if (!FindEntry(id, id, 1, 0xFFFFFFFFu, 0)) {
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
  if (!ReadFile(entry.offset, buffer, n)) {
    CloseFile();
    return 0;
  }
  Close();
  return 1;
}

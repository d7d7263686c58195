// Every change to the records: Allocate (first fit in chain order, else growth by exactly the
// size asked), Write and its public form Update, Add with its id making, and Delete with the
// compaction after every hundredth deletion.
#include "store/id_counter.h"
#include "store/record_store.h"

uint32_t idCounter = 0;

namespace {

// Subtracted from a candidate id that is taken. It is odd, so repeated steps pass through all
// 2^32 values before one comes back.
constexpr uint32_t IdStep = 0x76DABED9u;
constexpr uint32_t CompactionInterval = 100;

}  // namespace

uint32_t RecordStore::Allocate(uint32_t n) {
  StoreLockGuard guard(lock);
  Rewind();
  uint32_t size = 0;
  bool found = FindFreeExtent(n) != 0;
  // Free space is handed out only where the file has it: an extent that holds bytes behind the
  // end (only a damaged file has one) would grow the file to wherever it points.
  while (found && pager.Size(size) && CurrentEntry().length > 0 &&
         static_cast<uint64_t>(CurrentEntry().offset) + CurrentEntry().length > size) {
    ++cursor;
    found = FindFreeExtent(n) != 0;
  }
  if (found) {
    IndexEntry extent = CurrentEntry();
    const uint32_t result = extent.offset;
    extent.offset += n;
    extent.length -= n;
    if (extent.length == 0) extent.offset = 0;
    SetCurrentEntry(extent);
    if (!SaveBlock()) {
      CloseFile();
      return 0;
    }
    return result;
  }
  // The scan may have stopped on a damaged chain rather than at its end: then nothing grows.
  if (!pager.IsOpen()) return 0;
  uint32_t end = 0;
  if (!pager.Size(end)) return 0;
  if (static_cast<uint64_t>(end) + n > maxFileSize) {
    pager.NoteStoreProblem("is full: it cannot grow past its size limit");
    return 0;
  }
  if (!pager.SetSize(end + n)) return 0;
  return end;
}

int RecordStore::Write(RecordId id, const uint8_t* data, uint32_t length) {
  if (readOnly) return 0;
  if (!Open()) return 0;
  StoreLockGuard guard(lock);
  BeginChange();
  // Every failure undoes the whole write, the freeing of the old record included: a failed
  // replacement leaves the old record in place.
  if (!StoreRecord(id, data, length)) {
    EndChange(false);
    return 0;
  }
  const int committed = EndChange(true);
  Close();
  return committed;
}

bool RecordStore::StoreRecord(RecordId id, const uint8_t* data, uint32_t length) {
  Delete(id);

  const uint32_t position = Allocate(length);
  if (position == 0) {
    CloseFile();
    return false;
  }

  Rewind();
  if (!FindEmptySlot()) {
    if (!pager.IsOpen()) return false;  // the slot scan could not follow the chain
    const uint32_t blockPosition = Allocate(blockSize);
    if (blockPosition == 0) {
      CloseFile();
      return false;
    }
    // After the scans above the cache holds some block of the chain; walk on to its end.
    while (BlockNextOf(block.data()) != 0) {
      if (!StepToNextBlock()) {
        CloseFile();
        return false;
      }
    }
    // The new block is made before the chain leads to it: whatever follows the link (the entry
    // index, a scan) finds an empty block there, never the bytes of the freed record whose
    // space it takes.
    const uint32_t lastBlock = loadedBlockOffset;
    if (!InitBlock(blockPosition) || !LoadBlock(lastBlock)) {
      CloseFile();
      return false;
    }
    SetBlockNext(block.data(), blockPosition);
    if (!SaveBlock() || !LoadBlock(blockPosition)) {
      CloseFile();
      return false;
    }
    cursor = 0;
  }

  SetCurrentEntry(IndexEntry{id, position, length});
  if (!SaveBlock()) {
    CloseFile();
    return false;
  }
  // Blocks changed in memory that the record's space overlaps (only in a damaged file) meet its
  // bytes as the file would: written before them.
  if (!index.WriteChangedBlocksOver(position, length) || !pager.Write(position, data, length)) {
    CloseFile();
    return false;
  }
  // In a damaged file a record's space can overlap index blocks: the blocks then hold other
  // bytes than the cache and the entry index were given, and both are read again.
  if (length > 0) {
    const uint64_t end = static_cast<uint64_t>(position) + length;
    if (loadedBlockOffset != 0 && (loadedBlockOffset < end) &&
        (static_cast<uint64_t>(loadedBlockOffset) + blockSize > position)) {
      loadedBlockOffset = 0;
    }
    index.ForgetBlocksUnder(position, length, blockSize);
  }
  return true;
}

int RecordStore::Update(RecordId id, const uint8_t* data, uint32_t length) {
  return Write(id, data, length);
}

RecordId RecordStore::Add(const uint8_t* data, uint32_t length) {
  if (!Open()) return FreeId;
  StoreLockGuard guard(lock);
  BeginChange();
  RecordId candidate = env.Tick() + idCounter;
  ++idCounter;
  // FreeId marks free space in the index, so it is passed over like a taken id.
  while (candidate == FreeId || Exists(candidate)) {
    candidate -= IdStep;
    ++idCounter;
  }
  const int written = Write(candidate, data, length);
  const int committed = EndChange(written != 0);
  Close();
  return written && committed ? candidate : FreeId;
}

int RecordStore::Delete(RecordId id) {
  // A read-only store's write-back could only fail; refuse before the cache is touched.
  if (readOnly) return 0;
  if (!Open()) return 0;
  StoreLockGuard guard(lock);
  BeginChange();
  Rewind();
  int result = 0;
  if (FindRecord(id)) {
    IndexEntry entry = CurrentEntry();
    entry.id = FreeId;
    SetCurrentEntry(entry);
    // A deletion that did not reach the file did not happen: it reports 0 and is not counted.
    result = SaveBlock();
  }
  if (result && ++deletesSinceCompact == CompactionInterval) {
    deletesSinceCompact = 0;
    Compact();
  }
  const int committed = EndChange(true);
  Close();
  return result && committed;
}

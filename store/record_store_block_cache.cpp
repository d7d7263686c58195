// The one-block cache that every scan goes through. It is write-through: a changed block is
// saved (into the running transaction) before another block is loaded or the operation returns,
// and the entry index takes every saved block in. A block that a compaction changed in the
// index alone is loaded from there. Any failure to read or write gives the file up
// (CloseFile).
#include "store/record_store.h"

void RecordStore::CloseFile() {
  StoreLockGuard guard(lock);
  // Whatever the running transaction has pending can no longer reach the file, and the index
  // sees by the pager's generation that it is to be built again.
  pager.GiveUp();
  // A compaction held from the open is lost with the file; the next change starts afresh.
  DropHeldCompaction();
}

int RecordStore::LoadBlock(uint32_t offset) {
  StoreLockGuard guard(lock);
  if (!pager.IsOpen()) return 0;
  if (offset == loadedBlockOffset) return 1;
  loadedBlockOffset = 0;
  if (block.size() == blockSize && index.ReadChangedBlock(offset, block.data())) {
    loadedBlockOffset = offset;
    return 1;
  }
  if (block.size() != blockSize || !pager.Read(offset, block.data(), blockSize)) {
    CloseFile();
    return 0;
  }
  loadedBlockOffset = offset;
  return 1;
}

bool RecordStore::WriteCachedBlock() {
  if (!pager.IsOpen()) return false;
  if (!pager.Write(loadedBlockOffset, block.data(), blockSize)) {
    CloseFile();
    return false;
  }
  return true;
}

int RecordStore::SaveBlock() {
  StoreLockGuard guard(lock);
  if (!pager.IsOpen()) return 0;
  if (index.KeepSavedBlock(loadedBlockOffset, block.data())) return 1;
  if (!WriteCachedBlock()) return 0;
  index.FollowSavedBlock(CurrentShape(), loadedBlockOffset, block.data());
  return 1;
}

int RecordStore::InitBlock(uint32_t offset) {
  StoreLockGuard guard(lock);
  block.assign(blockSize, 0);
  FillEmptyBlock(block.data(), entriesPerBlock);
  cursor = 0;
  loadedBlockOffset = offset;
  return SaveBlock();
}

void RecordStore::Rewind() {
  StoreLockGuard guard(lock);
  LoadBlock(firstBlockOffset);
  cursor = 0;
  scanSteps = 0;
}

IndexEntry RecordStore::CurrentEntry() const { return EntryOf(block.data(), cursor); }

void RecordStore::SetCurrentEntry(const IndexEntry& entry) {
  PutEntry(block.data(), cursor, entry);
}

bool RecordStore::StepToNextBlock() {
  if (!pager.IsOpen()) return false;
  const uint32_t next = BlockNextOf(block.data());
  // Blocks never overlap, so a chain longer than the file has room for blocks must run in a
  // circle. The file's size is asked only when the scan passes the last known bound.
  if (++scanSteps > scanLimit) {
    uint32_t fileSize = 0;
    if (!pager.Size(fileSize)) {
      CloseFile();
      return false;
    }
    scanLimit = fileSize / blockSize;
    if (scanSteps > scanLimit) {
      pager.NoteStoreDamage(ChainLoopsBack);
      CloseFile();
      return false;
    }
  }
  return LoadBlock(next) != 0;
}

// The tests' way to a RecordStore's internals, which stay private to everything else: the block
// cache and its cursor, the open bracket, the scan, the allocation and the entry index.
#pragma once

#include <cstdint>
#include <vector>

#include "store/record_store.h"

// Forwards static calls to a RecordStore's private functions and hands out references to its
// private fields, keeping no state of its own. The language allows this only to a friend, so the
// class name and its place in the global namespace must match what RecordStore declares.
class RecordStorePeer {
 public:
  // The int results pass through unaltered, so a test sees the same codes as the store's own code.
  static int Open(RecordStore& s) { return s.Open(); }
  static int Close(RecordStore& s) { return s.Close(); }
  static void CloseFile(RecordStore& s) { s.CloseFile(); }
  static int LoadBlock(RecordStore& s, uint32_t offset) { return s.LoadBlock(offset); }
  static int SaveBlock(RecordStore& s) { return s.SaveBlock(); }
  static int InitBlock(RecordStore& s, uint32_t offset) { return s.InitBlock(offset); }
  static void Rewind(RecordStore& s) { s.Rewind(); }
  static int FindEntry(RecordStore& s, RecordId idLow, RecordId idHigh, uint32_t offsetLow,
                       uint32_t offsetHigh, uint32_t minLength) {
    return s.FindEntry(idLow, idHigh, offsetLow, offsetHigh, minLength);
  }
  static uint32_t Allocate(RecordStore& s, uint32_t n) { return s.Allocate(n); }
  static int Write(RecordStore& s, RecordId id, const uint8_t* data, uint32_t length) {
    return s.Write(id, data, length);
  }

  // This and the accessors below return the live field, not a copy: assigning through one changes
  // the store at once, without any of its functions running, and the reference must not outlive
  // the store.
  static std::vector<uint8_t>& Block(RecordStore& s) { return s.block; }
  static uint32_t& BlockSize(RecordStore& s) { return s.blockSize; }
  static uint32_t& Cursor(RecordStore& s) { return s.cursor; }
  static uint32_t& DeletesSinceCompact(RecordStore& s) { return s.deletesSinceCompact; }
  static uint32_t& EntriesPerBlock(RecordStore& s) { return s.entriesPerBlock; }
  static uint32_t& FirstBlockOffset(RecordStore& s) { return s.firstBlockOffset; }
  static ChainIndex& Index(RecordStore& s) { return s.index; }
  static uint32_t& LoadedBlockOffset(RecordStore& s) { return s.loadedBlockOffset; }
  static uint32_t& OpenCount(RecordStore& s) { return s.openCount; }
};

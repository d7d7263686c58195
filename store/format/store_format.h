// The store file's layout in one place: the header, the index block and its entries, and the
// constants that mark them. doc/store-format.md describes the same layout in prose.
//
//   header  (16 bytes at the base offset): signature, StoreMagic, entriesPerBlock, firstBlockOffset
//   block   (entriesPerBlock * 12 + 4):    next, then entriesPerBlock entries
//   entry   (12 bytes):                    id, offset, length
//
// All numbers are 32-bit unsigned little-endian; offsets are absolute file positions, 0 = none.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "store/format/little_endian.h"

using RecordId = uint32_t;

// Never names a record: marks free extents and empty slots, and is Add's failure result.
constexpr RecordId FreeId = 0xFFFFFFFFu;
constexpr uint32_t StoreMagic = 0xFE348911u;

constexpr uint32_t StoreHeaderSize = 16;
constexpr uint32_t IndexEntrySize = 12;
constexpr uint32_t BlockNextSize = 4;

struct StoreHeader {
  uint32_t signature = 0;
  uint32_t magic = StoreMagic;
  uint32_t entriesPerBlock = 0;
  uint32_t firstBlockOffset = 0;
};

// Three states, told apart by the lookups through id and offset:
//   record      id != FreeId, offset >= 1
//   free extent id == FreeId, offset >= 1 (length bytes at offset are unused)
//   empty slot  id == FreeId, offset == 0, length == 0
struct IndexEntry {
  RecordId id = FreeId;
  uint32_t offset = 0;
  uint32_t length = 0;
};

// The three states as the lookups of the writes tell them apart.
inline bool IsRecord(const IndexEntry& e) { return e.id != FreeId && e.offset != 0; }
inline bool IsEmpty(const IndexEntry& e) { return e.id == FreeId && e.offset == 0; }
inline bool IsFree(const IndexEntry& e) { return e.id == FreeId && e.offset != 0; }

// Size in bytes of a block with that many entries, 64-bit so that a damaged count cannot wrap.
inline uint64_t BlockSizeFor(uint32_t entriesPerBlock) {
  return static_cast<uint64_t>(entriesPerBlock) * IndexEntrySize + BlockNextSize;
}

// An entry count that a header may carry: at least one slot, and a block size that fits 32 bits.
inline bool IsValidEntriesPerBlock(uint32_t entriesPerBlock) {
  return entriesPerBlock >= 1 && BlockSizeFor(entriesPerBlock) <= 0xFFFFFFFFu;
}

inline void EncodeHeader(const StoreHeader& header, uint8_t* out) {
  StoreU32(out + 0, header.signature);
  StoreU32(out + 4, header.magic);
  StoreU32(out + 8, header.entriesPerBlock);
  StoreU32(out + 12, header.firstBlockOffset);
}

inline StoreHeader DecodeHeader(const uint8_t* in) {
  StoreHeader header;
  header.signature = LoadU32(in + 0);
  header.magic = LoadU32(in + 4);
  header.entriesPerBlock = LoadU32(in + 8);
  header.firstBlockOffset = LoadU32(in + 12);
  return header;
}

// Accessors over the raw bytes of one block, so that the cached block stays byte for byte what
// the file holds.
inline uint32_t BlockNextOf(const uint8_t* block) { return LoadU32(block); }

inline void SetBlockNext(uint8_t* block, uint32_t next) { StoreU32(block, next); }

inline IndexEntry EntryOf(const uint8_t* block, uint32_t index) {
  const uint8_t* p = block + BlockNextSize + static_cast<uint64_t>(index) * IndexEntrySize;
  return IndexEntry{LoadU32(p), LoadU32(p + 4), LoadU32(p + 8)};
}

inline void PutEntry(uint8_t* block, uint32_t index, const IndexEntry& entry) {
  uint8_t* p = block + BlockNextSize + static_cast<uint64_t>(index) * IndexEntrySize;
  StoreU32(p, entry.id);
  StoreU32(p + 4, entry.offset);
  StoreU32(p + 8, entry.length);
}

// Fills a block's bytes with an empty block: next 0 and every entry an empty slot.
inline void FillEmptyBlock(uint8_t* block, uint32_t entriesPerBlock) {
  SetBlockNext(block, 0);
  for (uint32_t i = 0; i < entriesPerBlock; ++i) PutEntry(block, i, IndexEntry{});
}

// The bytes of a new store: baseOffset zeros, the header, and one empty block right behind it.
// entriesPerBlock must be valid (IsValidEntriesPerBlock).
inline std::vector<uint8_t> NewStoreImage(uint32_t baseOffset, uint32_t signature,
                                          uint32_t entriesPerBlock) {
  const uint32_t blockSize = static_cast<uint32_t>(BlockSizeFor(entriesPerBlock));
  std::vector<uint8_t> bytes(static_cast<size_t>(baseOffset) + StoreHeaderSize + blockSize, 0);
  StoreHeader header;
  header.signature = signature;
  header.entriesPerBlock = entriesPerBlock;
  header.firstBlockOffset = baseOffset + StoreHeaderSize;
  EncodeHeader(header, bytes.data() + baseOffset);
  FillEmptyBlock(bytes.data() + header.firstBlockOffset, entriesPerBlock);
  return bytes;
}

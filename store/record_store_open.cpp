// Making and destroying a store object, and the open bracket: opening, checking and creating
// the store file, counting nested opens, and giving the file up after an I/O failure.
#include <cstring>

#include "store/record_store.h"

RecordStore::RecordStore(const char* path, uint32_t baseOffset, uint32_t signature,
                         uint32_t entriesPerBlock, uint32_t maxFileSize, bool readOnly,
                         bool openNow, platform::Env* env)
    : baseOffset(baseOffset),
      path(path ? path : ""),
      lock(false),
      entriesPerBlock(entriesPerBlock),
      maxFileSize(maxFileSize),
      signature(signature),
      readOnly(readOnly),
      env(env ? *env : platform::DefaultEnv()) {
  if (openNow) {
    Open();
    // Compact opens by itself and does nothing when that fails as well.
    if (!readOnly) Compact();
  }
}

RecordStore::~RecordStore() {
  // Every write has been flushed already; closing is all that is left.
  file.reset();
}

bool RecordStore::IsOpen() const { return file != nullptr; }

bool RecordStore::Lock() { return lock.Lock(); }

bool RecordStore::Unlock() { return lock.Unlock(); }

int RecordStore::Open() {
  StoreLockGuard guard(lock);
  if (file) {
    ++openCount;
    return 1;
  }
  openCount = 0;

  platform::OpenError error = platform::OpenError::None;
  file = env.OpenExisting(path, readOnly ? platform::OpenMode::ReadOnly
                                         : platform::OpenMode::ReadWrite,
                          error);
  if (file) {
    // An existing file is only ever read here: whatever it holds, a refused file stays as it was.
    uint8_t headerBytes[StoreHeaderSize];
    if (!file->ReadAt(baseOffset, headerBytes, StoreHeaderSize)) {
      CloseFile();
      return 0;
    }
    const StoreHeader header = DecodeHeader(headerBytes);
    if (header.magic != StoreMagic || header.signature != signature) {
      CloseFile();
      return 0;
    }
    // A damaged header must not size a buffer: the entry count must give a block that fits
    // 32 bits, the first block must lie outside the header and inside the file.
    uint32_t fileSize = 0;
    const uint64_t headerEnd = static_cast<uint64_t>(baseOffset) + StoreHeaderSize;
    if (!IsValidEntriesPerBlock(header.entriesPerBlock) || header.firstBlockOffset == 0 ||
        (header.firstBlockOffset >= baseOffset && header.firstBlockOffset < headerEnd) ||
        !file->GetSize(fileSize) ||
        header.firstBlockOffset + BlockSizeFor(header.entriesPerBlock) > fileSize) {
      CloseFile();
      return 0;
    }
    entriesPerBlock = header.entriesPerBlock;
    firstBlockOffset = header.firstBlockOffset;
    blockSize = static_cast<uint32_t>(BlockSizeFor(entriesPerBlock));
    block.assign(blockSize, 0);
    loadedBlockOffset = 0;
    if (!LoadBlock(firstBlockOffset) || ChainLoops(fileSize)) {
      CloseFile();
      return 0;
    }
    openCount = 1;
    return 1;
  }

  // Only a missing file is created. A file that exists but could not be opened (held by another
  // opener, no permission, a directory) is never touched.
  if (error != platform::OpenError::NotFound || !IsValidEntriesPerBlock(entriesPerBlock)) return 0;
  file = env.CreateNew(path, nullptr, 0, error);
  if (!file) return 0;

  StoreHeader header;
  header.signature = signature;
  header.entriesPerBlock = entriesPerBlock;
  header.firstBlockOffset = baseOffset + StoreHeaderSize;
  firstBlockOffset = header.firstBlockOffset;
  uint8_t headerBytes[StoreHeaderSize];
  EncodeHeader(header, headerBytes);
  if (!file->WriteAt(baseOffset, headerBytes, StoreHeaderSize) || !file->Flush()) {
    CloseFile();
    return 0;
  }
  blockSize = static_cast<uint32_t>(BlockSizeFor(entriesPerBlock));
  block.assign(blockSize, 0);
  if (!InitBlock(firstBlockOffset)) {
    CloseFile();
    return 0;
  }
  openCount = 1;
  return 1;
}

bool RecordStore::ChainLoops(uint32_t fileSize) {
  // Blocks never overlap, so a chain with more links than the file has room for blocks runs in
  // a circle. Only the links are read; a block that cannot be read fails the operation that
  // reaches it, as any I/O failure does.
  const uint64_t limit = fileSize / blockSize;
  uint32_t next = BlockNextOf(block.data());
  for (uint64_t links = 0; next != 0; ++links) {
    if (links >= limit) return true;
    uint8_t link[BlockNextSize];
    if (!file->ReadAt(next, link, BlockNextSize)) return false;
    next = LoadU32(link);
  }
  return false;
}

int RecordStore::Close() {
  StoreLockGuard guard(lock);
  if (openCount == 0) return 0;
  if (--openCount == 0) {
    file.reset();
    block.clear();
    block.shrink_to_fit();
    loadedBlockOffset = 0;
  }
  return 1;
}

void RecordStore::CloseFile() {
  StoreLockGuard guard(lock);
  file.reset();
}

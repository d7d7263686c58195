// Making and destroying a store object, and the open bracket: opening, checking and creating
// the store file, counting nested opens, and giving the file up after an I/O failure.
#include <algorithm>

#include "store/cached_file.h"
#include "store/record_store.h"
#include "store/rollback_journal.h"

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

namespace {

// How long an opener waits for a store that another process holds, and how often it tries.
// Commands hold the store for milliseconds, so this covers a queue of many concurrent runs.
constexpr uint32_t OpenWaitMilliseconds = 5000;
constexpr uint32_t OpenRetryMilliseconds = 10;

// The bytes of a new store: the header and one empty block.
std::vector<uint8_t> NewStoreBytes(uint32_t baseOffset, uint32_t signature,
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

}  // namespace

bool RecordStore::AcquireFile(bool& created) {
  created = false;
  const platform::OpenMode mode =
      readOnly ? platform::OpenMode::ReadOnly : platform::OpenMode::ReadWrite;
  const uint32_t start = env.Tick();
  bool recovered = false;
  for (;;) {
    platform::OpenError error = platform::OpenError::None;
    file = env.OpenExisting(path, mode, error);
    if (file) {
      if (!readOnly) {
        if (rollback_journal::Recover(env, path, *file) != rollback_journal::Recovery::Failed) {
          return true;
        }
        file.reset();
        return false;
      }
      // Holding the store for reading keeps writers out, so a journal seen now was left by a
      // crash: the store must be rolled back before a byte of it is read.
      if (!rollback_journal::Exists(env, path)) return true;
      file.reset();
      if (recovered || !RecoverAsWriter()) return false;
      recovered = true;
      continue;
    }
    if (error == platform::OpenError::NotFound) {
      // Only a missing file is created, and it appears whole or not at all.
      if (!IsValidEntriesPerBlock(entriesPerBlock)) return false;
      const std::vector<uint8_t> bytes = NewStoreBytes(baseOffset, signature, entriesPerBlock);
      file = env.CreateNew(path, bytes.data(), static_cast<uint32_t>(bytes.size()), error);
      if (file) {
        created = true;
        return true;
      }
      // Another process created it first: open theirs.
      if (error != platform::OpenError::Exists && error != platform::OpenError::Busy) return false;
    } else if (error != platform::OpenError::Busy) {
      // Held within this process (waiting could never end), or not openable at all. A file
      // that exists but could not be opened is never touched.
      return false;
    }
    if (static_cast<uint32_t>(env.Tick() - start) >= OpenWaitMilliseconds) return false;
    env.SleepMilliseconds(OpenRetryMilliseconds);
  }
}

bool RecordStore::RecoverAsWriter() {
  const uint32_t start = env.Tick();
  for (;;) {
    platform::OpenError error = platform::OpenError::None;
    std::unique_ptr<platform::File> writer =
        env.OpenExisting(path, platform::OpenMode::ReadWrite, error);
    if (writer) {
      return rollback_journal::Recover(env, path, *writer) != rollback_journal::Recovery::Failed;
    }
    if (error != platform::OpenError::Busy ||
        static_cast<uint32_t>(env.Tick() - start) >= OpenWaitMilliseconds) {
      return false;
    }
    env.SleepMilliseconds(OpenRetryMilliseconds);
  }
}

int RecordStore::Open() {
  StoreLockGuard guard(lock);
  if (file) {
    ++openCount;
    return 1;
  }
  openCount = 0;

  bool created = false;
  if (!AcquireFile(created)) return 0;
  file = CachedFile::Wrap(std::move(file));
  if (!file) return 0;
  if (created) {
    firstBlockOffset = baseOffset + StoreHeaderSize;
    blockSize = static_cast<uint32_t>(BlockSizeFor(entriesPerBlock));
    block.assign(blockSize, 0);
    FillEmptyBlock(block.data(), entriesPerBlock);
    loadedBlockOffset = firstBlockOffset;
    cursor = 0;
    openCount = 1;
    MarkIndexStale();
    return 1;
  }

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
  MarkIndexStale();
  if (!LoadBlock(firstBlockOffset) || ChainLoops(fileSize)) {
    CloseFile();
    return 0;
  }
  openCount = 1;
  return 1;
}

bool RecordStore::ChainLoops(uint32_t fileSize) {
  // The walk reads each block whole: the blocks it passes are the entry index, and the
  // compaction that follows every writable open needs them all anyway.
  std::vector<uint32_t> positions;
  std::vector<uint32_t> links;
  std::vector<IndexEntry> entries;
  const ChainWalk walk = CopyChain(
      [this](uint32_t offset, uint8_t* bytes) { return file->ReadAt(offset, bytes, blockSize); },
      fileSize, EntryIndex::MaxIndexedEntries, positions, links, entries);
  if (walk == ChainWalk::Whole) {
    index.Adopt(entriesPerBlock, std::move(positions), std::move(links), std::move(entries));
    indexStale = false;
    return false;
  }
  if (walk == ChainWalk::Loops) return true;
  // A block that cannot be read fails the operation that reaches it, as any I/O failure does,
  // and a chain of millions of entries is not copied: only the links are followed.
  const uint64_t limit = fileSize / blockSize;
  uint32_t next = BlockNextOf(block.data());
  for (uint64_t steps = 0; next != 0; ++steps) {
    if (steps >= limit) return true;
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
  // Whatever the running transaction has pending can no longer reach the file.
  if (transactionDepth > 0) {
    transactionFailed = true;
    pending.Clear();
  }
  index.Invalidate();
  indexStale = false;
  file.reset();
}

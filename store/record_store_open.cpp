// The open bracket: opening and checking the store file through the pager, counting nested
// opens, and the lock.
#include "store/record_store.h"

namespace {

constexpr const char* NotAStore = "is not a store of this tool";

}  // namespace

bool RecordStore::IsOpen() const { return pager.IsOpen(); }

bool RecordStore::Lock() { return lock.Lock(); }

bool RecordStore::Unlock() { return lock.Unlock(); }

int RecordStore::Open() {
  StoreLockGuard guard(lock);
  if (pager.IsOpen()) {
    ++openCount;
    return 1;
  }
  openCount = 0;

  bool created = false;
  if (!pager.Open(readOnly, Pager::NewStore{baseOffset, signature, entriesPerBlock}, created)) {
    return 0;
  }
  if (created) {
    firstBlockOffset = baseOffset + StoreHeaderSize;
    blockSize = static_cast<uint32_t>(BlockSizeFor(entriesPerBlock));
    block.assign(blockSize, 0);
    FillEmptyBlock(block.data(), entriesPerBlock);
    loadedBlockOffset = firstBlockOffset;
    cursor = 0;
    openCount = 1;
    return 1;
  }

  // An existing file is only ever read here: whatever it holds, a refused file stays as it was.
  // A file too short for a header (an empty one among them) is no store either.
  uint32_t fileSize = 0;
  const uint64_t headerEnd = static_cast<uint64_t>(baseOffset) + StoreHeaderSize;
  if (!pager.Size(fileSize)) {
    CloseFile();
    return 0;
  }
  uint8_t headerBytes[StoreHeaderSize];
  if (fileSize < headerEnd) {
    pager.NoteStoreProblem(NotAStore);
    CloseFile();
    return 0;
  }
  if (!pager.Read(baseOffset, headerBytes, StoreHeaderSize)) {
    CloseFile();
    return 0;
  }
  const StoreHeader header = DecodeHeader(headerBytes);
  if (header.magic != StoreMagic || header.signature != signature) {
    pager.NoteStoreProblem(NotAStore);
    CloseFile();
    return 0;
  }
  // A damaged header must not size a buffer: the entry count must give a block that fits
  // 32 bits, the first block must lie outside the header and inside the file.
  if (!IsValidEntriesPerBlock(header.entriesPerBlock) || header.firstBlockOffset == 0 ||
      (header.firstBlockOffset >= baseOffset && header.firstBlockOffset < headerEnd) ||
      header.firstBlockOffset + BlockSizeFor(header.entriesPerBlock) > fileSize) {
    pager.NoteStoreDamage("is a damaged store: its header does not fit the file");
    CloseFile();
    return 0;
  }
  entriesPerBlock = header.entriesPerBlock;
  firstBlockOffset = header.firstBlockOffset;
  blockSize = static_cast<uint32_t>(BlockSizeFor(entriesPerBlock));
  block.assign(blockSize, 0);
  loadedBlockOffset = 0;
  if (!LoadBlock(firstBlockOffset)) {
    CloseFile();
    return 0;
  }
  if (ChainLoops(fileSize)) {
    pager.NoteStoreDamage(ChainLoopsBack);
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
  const ChainWalk walk =
      CopyChain([this](uint32_t offset,
                       uint8_t* scratch) { return pager.ViewOrCopy(offset, blockSize, scratch); },
                CurrentShape(), fileSize, EntryIndex::MaxIndexedEntries, positions, links, entries);
  if (walk == ChainWalk::Whole) {
    index.Adopt(entriesPerBlock, std::move(positions), std::move(links), std::move(entries));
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
    if (!pager.Read(next, link, BlockNextSize)) return false;
    next = LoadU32(link);
  }
  return false;
}

int RecordStore::Close() {
  StoreLockGuard guard(lock);
  if (openCount == 0) return 0;
  if (--openCount == 0) {
    CommitHeldCompaction();
    pager.Close();
    block.clear();
    block.shrink_to_fit();
    loadedBlockOffset = 0;
  }
  return 1;
}

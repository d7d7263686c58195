// Keeping the entry index in step with the chain, and the lookups it answers in place of a scan.
// The index is loaded by the open's walk of the chain, rebuilt from the file whenever the chain
// may have changed behind it (a discarded transaction, records written over blocks of a damaged
// file), and otherwise follows every block the store saves; a compaction hands it the blocks it
// changed all at once.
#include <algorithm>

#include "store/record_store.h"

void RecordStore::ForgetBlocksUnder(uint32_t offset, uint32_t n) {
  const uint64_t end = static_cast<uint64_t>(offset) + n;
  auto overlaps = [&](uint32_t blockOffset) {
    return blockOffset < end && static_cast<uint64_t>(blockOffset) + blockSize > offset;
  };
  if (loadedBlockOffset != 0 && overlaps(loadedBlockOffset)) loadedBlockOffset = 0;
  if (index.Valid() && index.AnyBlockOverlaps(offset, end, blockSize)) MarkIndexStale();
}

void RecordStore::MarkIndexStale() {
  index.Invalidate();
  indexStale = true;
}

void RecordStore::BuildIndex() {
  indexStale = false;
  index.Invalidate();
  uint32_t fileSize = 0;
  if (!FileSize(fileSize)) return;
  std::vector<uint32_t> positions;
  std::vector<uint32_t> links;
  std::vector<IndexEntry> entries;
  // A chain of millions of entries (a damaged or foreign file) is scanned rather than copied.
  const ChainWalk walk = CopyChain(
      [this](uint32_t offset, uint8_t* bytes) { return ReadFile(offset, bytes, blockSize); },
      fileSize, EntryIndex::MaxIndexedEntries, positions, links, entries);
  if (walk == ChainWalk::Whole) {
    index.Adopt(entriesPerBlock, std::move(positions), std::move(links), std::move(entries));
  }
}

RecordStore::ChainWalk RecordStore::CopyChain(
    const std::function<bool(uint32_t offset, uint8_t* bytes)>& read, uint32_t fileSize,
    uint64_t maxEntries, std::vector<uint32_t>& positions, std::vector<uint32_t>& links,
    std::vector<IndexEntry>& entries) {
  const uint32_t E = entriesPerBlock;
  // Blocks never overlap, so a chain with more links than the file has room for blocks runs in
  // a circle.
  const uint64_t limit = fileSize / blockSize;
  // Room for the longest chain the file could hold, up to a bound: memory that is reserved but
  // never filled costs nothing, and the arrays are not copied as they grow.
  const uint64_t mostBlocks =
      std::min<uint64_t>(limit + 1, std::min(maxEntries, EntryIndex::MaxIndexedEntries) / E + 1);
  positions.reserve(mostBlocks);
  links.reserve(mostBlocks);
  entries.reserve(mostBlocks * E);
  std::vector<uint8_t> bytes(blockSize);
  uint64_t blocks = 0;
  for (uint32_t position = firstBlockOffset; position != 0; ++blocks) {
    if (blocks > limit) return ChainWalk::Loops;
    if ((blocks + 1) * E > maxEntries) return ChainWalk::TooLong;
    if (!read(position, bytes.data())) return ChainWalk::Unreadable;
    positions.push_back(position);
    position = BlockNextOf(bytes.data());
    links.push_back(position);
    for (uint32_t i = 0; i < E; ++i) entries.push_back(EntryOf(bytes.data(), i));
  }
  return ChainWalk::Whole;
}

void RecordStore::NoteBlockSaved() {
  uint64_t chainIndex = 0;
  if (!indexFollowsSaves || !index.Valid() || !index.ChainIndexOf(loadedBlockOffset, chainIndex)) {
    return;
  }
  const uint32_t oldNext = index.BlockNext(chainIndex);
  index.UpdateBlock(chainIndex, block.data());
  const uint32_t newNext = BlockNextOf(block.data());
  if (newNext == oldNext) return;
  // The chain now ends here or goes on elsewhere: follow it as a scan would.
  index.TruncateAfter(chainIndex);
  uint32_t fileSize = 0;
  if (!FileSize(fileSize)) {
    index.Invalidate();
    return;
  }
  std::vector<uint8_t> bytes(blockSize);
  for (uint32_t position = newNext; position != 0; position = BlockNextOf(bytes.data())) {
    uint64_t seen = 0;
    if (index.BlockCount() >= fileSize / blockSize || index.ChainIndexOf(position, seen) ||
        !ReadFile(position, bytes.data(), blockSize)) {
      index.Invalidate();
      return;
    }
    index.AppendBlock(position, bytes.data());
  }
}

bool RecordStore::FindThroughIndex(RecordId idLow, RecordId idHigh, uint32_t offsetLow,
                                   uint32_t offsetHigh, uint32_t minLength, int& result) {
  enum class Window { Record, EmptySlot, FreeExtent };
  Window window;
  if (idLow == idHigh && idLow != FreeId && offsetLow == 1 && offsetHigh == 0xFFFFFFFFu &&
      minLength == 0) {
    window = Window::Record;
  } else if (idLow == FreeId && idHigh == FreeId && offsetLow == 0 && offsetHigh == 0 &&
             minLength == 0) {
    window = Window::EmptySlot;
  } else if (idLow == FreeId && idHigh == FreeId && offsetLow == 1 &&
             offsetHigh == 0xFFFFFFFFu) {
    window = Window::FreeExtent;
  } else {
    return false;  // listings go through every block anyway
  }
  if (!indexEnabled) return false;
  if (indexStale) BuildIndex();
  const uint32_t startBlock = loadedBlockOffset;
  const uint32_t startCursor = cursor;
  uint64_t chainIndex = 0;
  if (!index.Valid() || loadedBlockOffset == 0 ||
      !index.ChainIndexOf(loadedBlockOffset, chainIndex) ||
      (window == Window::Record && index.IdsAmbiguous())) {
    return false;
  }
  const uint64_t start =
      chainIndex * entriesPerBlock + (cursor < entriesPerBlock ? cursor : entriesPerBlock);
  uint64_t at = 0;
  bool found = false;
  switch (window) {
    case Window::Record: found = index.FindRecord(idLow, start, at); break;
    case Window::EmptySlot: found = index.FindEmptySlot(start, at); break;
    case Window::FreeExtent: found = index.FindFreeExtent(minLength, start, at); break;
  }
  if (!found) {
    // A scan that finds nothing ends on the last block of the chain.
    LoadBlock(index.BlockOffset(index.BlockCount() - 1));
    result = 0;
    return true;
  }
  result = LoadBlock(index.BlockOffset(at / entriesPerBlock)) ? 1 : 0;
  if (!result) return true;
  cursor = static_cast<uint32_t>(at % entriesPerBlock);
  // The index answers for the chain as it was given; should the block say otherwise, the scan
  // decides, from the position the search began at.
  const IndexEntry e = CurrentEntry();
  if (e.id < idLow || e.id > idHigh || e.offset < offsetLow || e.offset > offsetHigh ||
      e.length < minLength) {
    MarkIndexStale();
    if (!LoadBlock(startBlock)) {
      result = 0;
      return true;
    }
    cursor = startCursor;
    return false;
  }
  return true;
}

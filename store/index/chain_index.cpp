// Copying the chain, keeping the entry index in step with the pager, and the index's lookups.
#include "store/index/chain_index.h"

#include <algorithm>

ChainWalk CopyChain(const std::function<const uint8_t*(uint32_t offset, uint8_t* scratch)>& read,
                    const ChainShape& shape, uint32_t fileSize, uint64_t maxEntries,
                    std::vector<uint32_t>& positions, std::vector<uint32_t>& links,
                    std::vector<IndexEntry>& entries) {
  const uint32_t E = shape.entriesPerBlock;
  // Blocks never overlap, so a chain with more links than the file has room for blocks runs in
  // a circle.
  const uint64_t limit = fileSize / shape.blockSize;
  // Room for the longest chain the file could hold, up to a bound: memory that is reserved but
  // never filled costs nothing, and the arrays are not copied as they grow.
  const uint64_t mostBlocks =
      std::min<uint64_t>(limit + 1, std::min(maxEntries, EntryIndex::MaxIndexedEntries) / E + 1);
  positions.reserve(mostBlocks);
  links.reserve(mostBlocks);
  entries.reserve(mostBlocks * E);
  std::vector<uint8_t> scratch(shape.blockSize);
  uint64_t blocks = 0;
  for (uint32_t position = shape.firstBlockOffset; position != 0; ++blocks) {
    if (blocks > limit) return ChainWalk::Loops;
    if ((blocks + 1) * E > maxEntries) return ChainWalk::TooLong;
    const uint8_t* bytes = read(position, scratch.data());
    if (!bytes) return ChainWalk::Unreadable;
    positions.push_back(position);
    position = BlockNextOf(bytes);
    links.push_back(position);
    const size_t first = entries.size();
    entries.resize(first + E);
    for (uint32_t i = 0; i < E; ++i) entries[first + i] = EntryOf(bytes, i);
  }
  return ChainWalk::Whole;
}

void ChainIndex::Sync(const ChainShape& shape) {
  if (InStep()) return;
  syncedAt = pager.Generation();
  // Anything changed in memory belonged to what the pager has dropped.
  index.Invalidate();
  uint32_t fileSize = 0;
  if (!pager.Size(fileSize)) return;
  std::vector<uint32_t> positions;
  std::vector<uint32_t> links;
  std::vector<IndexEntry> entries;
  // A chain of millions of entries (a damaged or foreign file) is scanned rather than copied.
  const ChainWalk walk = CopyChain(
      [this, &shape](uint32_t offset, uint8_t* scratch) {
        return pager.ViewOrCopy(offset, shape.blockSize, scratch);
      },
      shape, fileSize, EntryIndex::MaxIndexedEntries, positions, links, entries);
  if (walk == ChainWalk::Whole) {
    index.Adopt(shape.entriesPerBlock, std::move(positions), std::move(links), std::move(entries));
  }
}

void ChainIndex::Adopt(uint32_t entriesPerBlock, std::vector<uint32_t>&& offsets,
                       std::vector<uint32_t>&& links, std::vector<IndexEntry>&& chainEntries) {
  index.Adopt(entriesPerBlock, std::move(offsets), std::move(links), std::move(chainEntries));
  syncedAt = pager.Generation();
}

void ChainIndex::Drop() {
  WriteChangedBlocks();
  syncedAt = NotInStep;
}

void ChainIndex::ForgetBlocksUnder(uint32_t offset, uint32_t n, uint32_t blockSize) {
  const uint64_t end = static_cast<uint64_t>(offset) + n;
  if (InStep() && index.Valid() && index.AnyBlockOverlaps(offset, end, blockSize)) Drop();
}

bool ChainIndex::KeepSavedBlock(uint32_t offset, const uint8_t* bytes) {
  uint64_t chainIndex = 0;
  // Only a running transaction writes what the index holds back (at its commit).
  if (!pager.InTransaction() || !HoldsCurrentChain() || !index.ChainIndexOf(offset, chainIndex) ||
      index.BlockNext(chainIndex) != BlockNextOf(bytes)) {
    return false;
  }
  index.UpdateBlock(chainIndex, bytes);
  index.KeepChanged(chainIndex);
  return true;
}

void ChainIndex::FollowSavedBlock(const ChainShape& shape, uint32_t offset, const uint8_t* bytes) {
  uint64_t chainIndex = 0;
  if (!InStep() || !index.Valid() || !index.ChainIndexOf(offset, chainIndex)) return;
  const uint32_t oldNext = index.BlockNext(chainIndex);
  index.UpdateBlock(chainIndex, bytes);
  // The block was saved whole, from what the index held of it and the change.
  index.WrittenBlock(chainIndex);
  const uint32_t newNext = BlockNextOf(bytes);
  if (newNext == oldNext) return;
  // The chain now ends here or goes on elsewhere: follow it as a scan would.
  index.TruncateAfter(chainIndex);
  uint32_t fileSize = 0;
  if (!pager.Size(fileSize)) {
    Lose();
    return;
  }
  std::vector<uint8_t> next(shape.blockSize);
  for (uint32_t position = newNext; position != 0; position = BlockNextOf(next.data())) {
    uint64_t seen = 0;
    if (index.BlockCount() >= fileSize / shape.blockSize || index.ChainIndexOf(position, seen) ||
        !pager.Read(position, next.data(), shape.blockSize)) {
      Lose();
      return;
    }
    index.AppendBlock(position, next.data());
  }
}

void ChainIndex::Lose() {
  WriteChangedBlocks();
  index.Invalidate();
}

bool ChainIndex::ReadChangedBlock(uint32_t offset, uint8_t* bytes) const {
  if (!index.HasChangedBlocks() || !HoldsCurrentChain()) return false;
  uint64_t chainIndex = 0;
  if (!index.ChainIndexOf(offset, chainIndex) || !index.BlockChanged(chainIndex)) return false;
  index.EncodeBlock(chainIndex, bytes);
  return true;
}

bool ChainIndex::TakeCompaction(const EntryIndex::Compacted& compacted) {
  const bool written = compacted.kept >= index.BlockCount() || WriteChangedBlocks(compacted.kept);
  index.TakeCompaction(compacted);
  return written;
}

bool ChainIndex::WriteChangedBlocks(uint64_t fromBlock) {
  if (!index.HasChangedBlocks()) return true;
  if (!InStep() || !index.Valid()) {
    // Made by a transaction the pager has dropped since.
    index.ForgetChangedBlocks();
    return true;
  }
  const uint32_t blockSize = static_cast<uint32_t>(BlockSizeFor(index.EntriesPerBlock()));
  std::vector<uint8_t> bytes(blockSize);
  // In chain order, as a compaction's write-back went.
  std::vector<uint64_t> blocks = index.ChangedBlocks();
  std::sort(blocks.begin(), blocks.end());
  bool ok = true;
  for (uint64_t k : blocks) {
    if (k < fromBlock || !index.BlockChanged(k)) continue;
    index.EncodeBlock(k, bytes.data());
    if (!pager.Write(index.BlockOffset(k), bytes.data(), blockSize)) {
      ok = false;
      break;
    }
    index.WrittenBlock(k);
  }
  if (!ok) index.ForgetChangedBlocks();
  return ok;
}

bool ChainIndex::ChangedBlocksForCommit(const Pager::LastPieces*& last) {
  last = nullptr;
  if (index.HasChangedBlocks() && InStep() && index.Valid() && TakeBlocksForCommit()) {
    last = &commitPieces;
    return true;
  }
  commitBlocks.clear();
  return WriteChangedBlocks();
}

bool ChainIndex::TakeBlocksForCommit() {
  // A few blocks go as pending writes: those keep only the bytes that really change, so that a
  // change undone within the transaction writes nothing.
  constexpr uint64_t FewBlocks = 64;
  commitBlocks.clear();
  for (uint64_t k : index.ChangedBlocks()) {
    if (index.BlockChanged(k)) commitBlocks.push_back(k);
  }
  std::sort(commitBlocks.begin(), commitBlocks.end(),
            [this](uint64_t a, uint64_t b) { return index.BlockOffset(a) < index.BlockOffset(b); });
  commitBlocks.erase(std::unique(commitBlocks.begin(), commitBlocks.end()), commitBlocks.end());
  uint32_t size = 0;
  if (commitBlocks.size() < FewBlocks || !pager.Size(size)) return false;
  // Blocks that overlap (only in a damaged file) or reach past the end are written in chain
  // order as pending writes, as they always were.
  const uint32_t blockSize = commitPieces.Length();
  for (size_t i = 0; i < commitBlocks.size(); ++i) {
    const uint64_t end = uint64_t{index.BlockOffset(commitBlocks[i])} + blockSize;
    const bool apart =
        i + 1 == commitBlocks.size() || end <= index.BlockOffset(commitBlocks[i + 1]);
    if (!apart || end > size) return false;
  }
  return true;
}

void ChainIndex::CommitEnded(bool committed) {
  if (committed && InStep() && index.Valid()) {
    for (uint64_t k : commitBlocks) index.WrittenBlock(k);
  }
  commitBlocks.clear();
}

bool ChainIndex::WriteChangedBlocksOver(uint32_t offset, uint32_t n) {
  const uint32_t blockSize = static_cast<uint32_t>(BlockSizeFor(index.EntriesPerBlock()));
  if (!index.HasChangedBlocks()) return true;
  const uint64_t end = static_cast<uint64_t>(offset) + n;
  if (n == 0 || !index.AnyBlockOverlaps(offset, end, blockSize)) return true;
  return WriteChangedBlocks();
}

bool ChainIndex::WriteChangedBlocksPast(uint32_t size) {
  const uint32_t blockSize = static_cast<uint32_t>(BlockSizeFor(index.EntriesPerBlock()));
  if (!index.HasChangedBlocks()) return true;
  if (!index.AnyBlockOverlaps(size, static_cast<uint64_t>(UINT32_MAX) + blockSize, blockSize)) {
    return true;
  }
  return WriteChangedBlocks();
}

bool ChainIndex::Start(const ChainShape& shape, Place from, uint64_t& start) {
  if (!enabled) return false;
  Sync(shape);
  uint64_t chainIndex = 0;
  if (!index.Valid() || from.blockOffset == 0 ||
      !index.ChainIndexOf(from.blockOffset, chainIndex)) {
    return false;
  }
  const uint32_t E = shape.entriesPerBlock;
  start = chainIndex * E + (from.slot < E ? from.slot : E);
  return true;
}

ChainIndex::Answer ChainIndex::Placed(const ChainShape& shape, bool found, uint64_t position,
                                      Place& at) const {
  if (!found) {
    at = Place{index.BlockOffset(index.BlockCount() - 1), 0};
    return Answer::Missing;
  }
  at = Place{index.BlockOffset(position / shape.entriesPerBlock),
             static_cast<uint32_t>(position % shape.entriesPerBlock)};
  return Answer::Found;
}

ChainIndex::Answer ChainIndex::FindRecord(const ChainShape& shape, RecordId id, Place from,
                                          Place& at) {
  uint64_t start = 0;
  // Where two records share an id the first of them cannot be told from the map.
  if (!Start(shape, from, start) || index.IdsAmbiguous()) return Answer::Unanswered;
  uint64_t position = 0;
  const bool found = index.FindRecord(id, start, position);
  return Placed(shape, found, position, at);
}

ChainIndex::Answer ChainIndex::FindEmptySlot(const ChainShape& shape, Place from, Place& at) {
  uint64_t start = 0;
  if (!Start(shape, from, start)) return Answer::Unanswered;
  uint64_t position = 0;
  const bool found = index.FindEmptySlot(start, position);
  return Placed(shape, found, position, at);
}

ChainIndex::Answer ChainIndex::FindFreeExtent(const ChainShape& shape, uint32_t minLength,
                                              Place from, Place& at) {
  uint64_t start = 0;
  if (!Start(shape, from, start)) return Answer::Unanswered;
  uint64_t position = 0;
  const bool found = index.FindFreeExtent(minLength, start, position);
  return Placed(shape, found, position, at);
}

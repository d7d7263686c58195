// RecordStore::Compact: hands the chain to the compactor (store/compaction/compactor.h) and
// applies what it makes of it. The chain comes from the entry index, which takes the result in
// memory: however many compactions a transaction runs, the index blocks they change reach the
// pager once, when the transaction writes. Record bytes are never read or written.
#include "store/compaction/compactor.h"
#include "store/record_store.h"

int RecordStore::Compact() {
  if (readOnly) return 0;
  if (!Open()) return 0;
  StoreLockGuard guard(lock);
  BeginChange();
  const uint32_t E = entriesPerBlock;

  uint32_t fileSize = 0;
  if (!pager.Size(fileSize)) {
    EndChange(true);
    Close();
    return 0;
  }
  // The chain as it is: the entry index holds it as the file does. Only a store that scans for
  // every lookup, or a chain too long to index, reads it from the file again; a chain that
  // cannot be read in full, or that loops, is left exactly as it is.
  if (index.Enabled()) index.Sync(CurrentShape());
  const bool fromIndex = index.HoldsCurrentChain();
  std::vector<uint32_t> readPositions;
  std::vector<uint32_t> readLinks;
  std::vector<IndexEntry> readEntries;
  if (!fromIndex &&
      CopyChain([this](uint32_t offset,
                       uint8_t* scratch) { return pager.ViewOrCopy(offset, blockSize, scratch); },
                CurrentShape(), fileSize, UINT64_MAX, readPositions, readLinks,
                readEntries) != ChainWalk::Whole) {
    // As for any scan that cannot follow the chain, the file is given up.
    CloseFile();
    EndChange(true);
    Close();
    return 0;
  }
  const std::vector<uint32_t>& positions =
      fromIndex ? index.CurrentChain().BlockOffsets() : readPositions;
  const std::vector<uint32_t>& links = fromIndex ? index.CurrentChain().BlockNexts() : readLinks;
  const std::vector<IndexEntry>& original =
      fromIndex ? index.CurrentChain().Entries() : readEntries;

  EntryIndex::Mark mark{};
  CompactionResult& result = compactionResult;
  const bool sinceMark = fromIndex && index.CurrentChain().MarkOf(mark) &&
                         compactor.SinceMark(original, mark, E, fileSize, result);
  if (!sinceMark) {
    if (Compactor::IsCompact(original, E, positions.size(), fileSize)) {
      // As a compaction would leave it: the next one needs to look only at what changes.
      if (fromIndex) {
        index.MarkCompacted(Compactor::LeadingRecords(original.data(), original.size()));
      }
      EndChange(true);
      Close();
      return 0;
    }
    compactor.Whole(links, original, E, blockSize, fileSize, result);
  }

  // A failed cut leaves the bytes in the file, no longer listed as free. Blocks are written after
  // it: a kept block that lay in the cut-off space (only a damaged file has one) makes the file
  // long enough for it again, at once, so that what grows the file next lands behind it. Blocks
  // that earlier compactions changed there reach the file before the cut, as they would have.
  if (result.cut) {
    if (fromIndex) index.WriteChangedBlocksPast(result.cutAt);
    pager.SetSize(result.cutAt);
  }
  if (fromIndex) {
    // Entries move between blocks, so the index takes every changed block in at once.
    const EntryIndex::Compacted compacted{result.kept,
                                          result.relinked ? &result.links : nullptr,
                                          &result.changedBlocks,
                                          &result.blockEntries,
                                          result.tail ? &result.movedRuns : nullptr,
                                          result.leadingRecords,
                                          result.added,
                                          result.tail};
    if (!index.TakeCompaction(compacted)) {
      CloseFile();
    }
    if (result.cut) index.WriteChangedBlocksPast(result.cutAt);
    if (result.markable) index.MarkCompacted(result.leadingRecords);
  } else {
    // Without the index every changed block is written now. A write-back cut short is undone
    // whole with the transaction, and the file given up.
    for (uint64_t i = 0; i < result.changedBlocks.size() && pager.IsOpen(); ++i) {
      const uint64_t k = result.changedBlocks[i];
      SetBlockNext(block.data(), result.links[k]);
      for (uint32_t slot = 0; slot < E; ++slot) {
        const IndexEntry& e = result.blockEntries[i * E + slot];
        PutEntry(block.data(), slot, e);
        readEntries[k * E + slot] = e;
      }
      loadedBlockOffset = positions[k];
      WriteCachedBlock();
    }
    if (pager.IsOpen() && index.Enabled() && result.kept * E <= EntryIndex::MaxIndexedEntries) {
      readEntries.resize(result.kept * E);
      readPositions.resize(result.kept);
      index.Adopt(E, std::move(readPositions), std::move(result.links), std::move(readEntries));
    }
  }
  loadedBlockOffset = 0;
  Rewind();
  EndChange(true);
  Close();
  return 0;
}

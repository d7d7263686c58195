// ChainIndex: the entry index (entry_index.h) kept in step with the pager. It remembers the
// pager's generation it was built at; when the pager has dropped or rolled back anything since,
// or when the index was dropped because blocks may have changed behind it, the next use builds
// it again from the chain as the pager reads it. Between, it follows every block the store saves.
//
// Its lookups say what they want (the record of an id, the first empty slot, the first free
// extent of at least n bytes), each from a place in the chain on, and answer exactly what a scan
// of the chain from that place would find.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "store/format/store_format.h"
#include "store/index/entry_index.h"
#include "store/pager/pager.h"

// Where the chain starts and how its blocks are made: what reading it takes.
struct ChainShape {
  uint32_t firstBlockOffset;
  uint32_t entriesPerBlock;
  uint32_t blockSize;
};

// How a walk of the whole chain ended.
enum class ChainWalk { Whole, Unreadable, Loops, TooLong };

// Reads every block of the chain from the first, each through read, into the blocks' offsets,
// links and entries in chain order. read gives the block's bytes at offset, either where they
// already lie or copied into scratch (blockSize bytes), or null when they cannot be read. Stops
// at a block that cannot be read, at more links than fileSize has room for blocks (the chain
// runs in a circle), or before more than maxEntries entries.
ChainWalk CopyChain(const std::function<const uint8_t*(uint32_t offset, uint8_t* scratch)>& read,
                    const ChainShape& shape, uint32_t fileSize, uint64_t maxEntries,
                    std::vector<uint32_t>& positions, std::vector<uint32_t>& links,
                    std::vector<IndexEntry>& entries);

class ChainIndex {
 public:
  explicit ChainIndex(Pager& filePager) : pager(filePager) {}
  ChainIndex(const ChainIndex&) = delete;
  ChainIndex& operator=(const ChainIndex&) = delete;

  // Off only in tests that hold the index's answers against the plain scan's: then every
  // lookup is left to the scan and nothing is built.
  void SetEnabled(bool on) {
    if (!on) Drop();
    enabled = on;
  }
  bool Enabled() const { return enabled; }
  void SetAcceleration(EntryIndex::Acceleration policy) { index.SetAcceleration(policy); }

  // Whether the index holds the chain as the pager reads it now (nothing is built here).
  bool HoldsCurrentChain() const { return enabled && InStep() && index.Valid(); }
  // Builds the index again when it is out of step with the pager; then HoldsCurrentChain() tells
  // whether the chain could be copied (a chain that cannot be read, or one of millions of entries,
  // is left to the scans until the next change of generation or drop).
  void Sync(const ChainShape& shape);
  // The chain as the index holds it; only while HoldsCurrentChain().
  const EntryIndex& CurrentChain() const { return index; }

  // Takes over a whole chain that the caller has just read from the pager.
  void Adopt(uint32_t entriesPerBlock, std::vector<uint32_t>&& offsets,
             std::vector<uint32_t>&& links, std::vector<IndexEntry>&& chainEntries);
  // Forgets the chain: it may have changed behind the index. The next Sync builds it again.
  // Blocks changed in memory are written first, so that nothing of the transaction is lost.
  void Drop();
  // After bytes were written at [offset, offset + n) that may lie over index blocks.
  void ForgetBlocksUnder(uint32_t offset, uint32_t n, uint32_t blockSize);
  // Takes in the block at offset, whose bytes were just changed, in memory only, when the index
  // holds that block and its link stays: the block then reaches the pager when the
  // transaction writes, once however often it changed. False when it is the caller's to write
  // (then FollowSavedBlock once it is written).
  bool KeepSavedBlock(uint32_t offset, const uint8_t* bytes);
  // Takes in the block at offset, whose bytes were just saved, following its link when that
  // changed as a scan would.
  void FollowSavedBlock(const ChainShape& shape, uint32_t offset, const uint8_t* bytes);

  // A compaction's result, taken in memory only (EntryIndex::TakeCompaction); only while
  // HoldsCurrentChain(). Its blocks reach the pager with WriteChangedBlocks.
  // A block it releases that was changed in memory is written first: its bytes stay in the
  // file as free space, as they were when it left the chain.
  bool TakeCompaction(const EntryIndex::Compacted& compacted);
  // The mark of a compaction (EntryIndex::MarkCompacted); only while HoldsCurrentChain().
  void MarkCompacted(uint64_t leadingRecords) { index.MarkCompacted(leadingRecords); }
  // Whether blocks are changed in memory that the pager has not been given yet.
  bool HasUnwrittenBlocks() const { return HoldsCurrentChain() && index.HasChangedBlocks(); }
  // Fills bytes (blockSize) with the block at offset when it is changed in memory only: what
  // reads it must see it so. False when the pager has it as the index does.
  bool ReadChangedBlock(uint32_t offset, uint8_t* bytes) const;
  // Writes every block changed in memory into the pager (the running transaction). False when a
  // write fails; the changes are then lost with the transaction.
  bool WriteChangedBlocks(uint64_t fromBlock = 0);
  // At the outermost end of a transaction: the blocks changed in memory, handed to the commit to
  // write after the pending pages (Pager::LastPieces; last points at them then, valid until
  // CommitEnded), when they are many and lie apart inside the file's size; otherwise written
  // into the pager now, as WriteChangedBlocks does (last null). False when that write fails.
  bool ChangedBlocksForCommit(const Pager::LastPieces*& last);
  // After the End that was handed them: committed, the file holds them as the index does.
  void CommitEnded(bool committed);
  // The same, but only when some block of the chain shares a byte with [offset, offset + n), or
  // (WriteChangedBlocksPast) reaches past size: bytes about to be read or written there, or a
  // file cut there, must meet the blocks as the chain now holds them.
  bool WriteChangedBlocksOver(uint32_t offset, uint32_t n);
  bool WriteChangedBlocksPast(uint32_t size);

  // A place in the chain: the slot of the block at blockOffset.
  struct Place {
    uint32_t blockOffset;
    uint32_t slot;
  };
  enum class Answer {
    Unanswered,  // the index cannot tell: the caller scans
    Missing,     // none from there on; at is the chain's last block, where a scan would end
    Found,       // at is the place of the first match from there on
  };
  Answer FindRecord(const ChainShape& shape, RecordId id, Place from, Place& at);
  Answer FindEmptySlot(const ChainShape& shape, Place from, Place& at);
  Answer FindFreeExtent(const ChainShape& shape, uint32_t minLength, Place from, Place& at);

 private:
  static constexpr uint64_t NotInStep = UINT64_MAX;
  bool InStep() const { return syncedAt == pager.Generation(); }
  // Syncs and turns from into a position of the index; false when the index cannot answer.
  bool Start(const ChainShape& shape, Place from, uint64_t& start);
  Answer Placed(const ChainShape& shape, bool found, uint64_t position, Place& at) const;
  // Gives the index up while the pager goes on: what it changed in memory is written first.
  void Lose();

  // The changed blocks in file order (chain indexes), as the pieces a commit writes last.
  class BlockPieces final : public Pager::LastPieces {
   public:
    BlockPieces(const EntryIndex& held, const std::vector<uint64_t>& blocks)
        : index(held), chainIndexes(blocks) {}
    uint64_t Count() const override { return chainIndexes.size(); }
    uint32_t Length() const override {
      return static_cast<uint32_t>(BlockSizeFor(index.EntriesPerBlock()));
    }
    uint32_t OffsetOf(uint64_t k) const override {
      return index.BlockOffset(chainIndexes[static_cast<size_t>(k)]);
    }
    void Encode(uint64_t k, uint8_t* bytes) const override {
      index.EncodeBlock(chainIndexes[static_cast<size_t>(k)], bytes);
    }

   private:
    const EntryIndex& index;
    const std::vector<uint64_t>& chainIndexes;
  };
  // Fills commitBlocks with the changed blocks in file order; true when the commit is to write
  // them itself: many of them, apart, inside the file's size.
  bool TakeBlocksForCommit();

  Pager& pager;
  EntryIndex index;
  // The blocks handed to a commit, and the pieces over them.
  std::vector<uint64_t> commitBlocks;
  BlockPieces commitPieces{index, commitBlocks};
  uint64_t syncedAt = NotInStep;
  bool enabled = true;
};

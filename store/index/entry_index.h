// EntryIndex: a copy in memory of every entry of the chain, in chain order, with what the
// lookups of the writes ask most: where the record of an id is, the first empty slot, and the
// first free extent of at least n bytes, each from a given position on. It answers exactly what a
// scan of the chain from that position would find, without the scan, so that a merge of
// thousands of records does not rescan the chain for every one of them.
//
// Positions count entries through the chain: slot s of the k-th block is k * entriesPerBlock + s.
#pragma once

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "store/format/store_format.h"

class EntryIndex {
 public:
  // Chains of more entries are scanned rather than copied. At this bound (2,097,152 entries,
  // 104,857 blocks of 20) the index takes about 26 MiB: 24 MiB of entries and 2.4 MiB of block
  // offsets, links and their sorted copy; once the lookups are accelerated the id map (4,194,304
  // buckets of 8 bytes) and the two trees (2 MiB each) add 36 MiB, some 62 MiB in all.
  static constexpr uint64_t MaxIndexedEntries = 2u << 20;

  void Reset(uint32_t entriesPerBlock);
  void Invalidate() {
    valid = false;
    ForgetChangedBlocks();
  }
  bool Valid() const { return valid; }

  // Takes over a whole chain, decoded: the blocks' offsets and links, and all their entries in
  // chain order.
  void Adopt(uint32_t entriesPerBlock, std::vector<uint32_t>&& offsets,
             std::vector<uint32_t>&& links, std::vector<IndexEntry>&& chainEntries);
  // What a compaction left: the chain keeps its first kept blocks, with links as given where
  // links is not null (one per kept block), and each block of changedBlocks now holds its
  // entriesPerBlock entries of blockEntries, in that order. Where movedRuns is not null, the
  // compaction started from this index's mark: its records now lead the chain (leadingRecords
  // of them, in order) and the positions of movedRuns (first, count) are the only ones among
  // them that hold another entry than at the mark, and where each comes from.
  // A run of count entries that land at position at: the entries from position from of the
  // chain, which were there since the mark, or (fromAdded) from index from of the compaction's
  // own list of entries changed since.
  struct MovedRun {
    uint64_t at;
    uint64_t from;
    uint64_t count;
    bool fromAdded;
  };
  struct Compacted {
    uint64_t kept;
    const std::vector<uint32_t>* links;
    const std::vector<uint64_t>* changedBlocks;
    const std::vector<IndexEntry>* blockEntries;
    const std::vector<MovedRun>* movedRuns;
    uint64_t leadingRecords;
    // From the mark, the result may come as moves instead of blocks: the runs of movedRuns, the
    // added entries they take from, and the tail, which fills the chain from leadingRecords on.
    // Then changedBlocks and blockEntries are not read.
    const std::vector<IndexEntry>* added;
    const std::vector<IndexEntry>* tail;
  };
  // Takes it in, in memory only: the blocks taken in are changed in memory and not yet in the
  // file (ChangedBlocks). Moves are made where the entries lie, a run at a time. The mark is
  // dropped: the compaction's own changes are none since the mark it leaves (MarkCompacted).
  void TakeCompaction(const Compacted& compacted);

  // Blocks whose entries or link the index holds newer than the file does: a compaction changed
  // them in memory, and they reach the file once, when the transaction writes (WrittenBlock).
  bool HasChangedBlocks() const { return changedCount > 0; }
  bool BlockChanged(uint64_t chainIndex) const { return changed[chainIndex] != 0; }
  // The chain indexes of the changed blocks (some may have been written since; BlockChanged).
  const std::vector<uint64_t>& ChangedBlocks() const { return changedList; }
  // The block's bytes as the index holds them: its link and its entries.
  void EncodeBlock(uint64_t chainIndex, uint8_t* bytes) const;
  // The index alone holds the block's newest bytes until the transaction writes it.
  void KeepChanged(uint64_t chainIndex);
  // The file now holds the block as the index does.
  void WrittenBlock(uint64_t chainIndex);
  // Forgets every change held in memory: the transaction that made them is gone.
  void ForgetChangedBlocks();

  // The mark of a compaction: the caller says that the chain is now as a compaction left it
  // (its records first, in order); from then on the index notes what each entry held at the
  // mark before it first changes, so that the next compaction can tell what is still as it was
  // without looking at every entry. Any change of the chain's length below the mark, a rebuild,
  // or more changes than are worth noting lose the mark.
  // leadingRecords: how many entries from the first are records (all others follow them).
  void MarkCompacted(uint64_t leadingRecords);
  // What the next compaction reads of the mark.
  struct Before {
    uint64_t position;
    IndexEntry entry;
  };
  struct Mark {
    // The chain's length in entries at the mark; positions from there on are new since.
    uint64_t size;
    // How many entries from the first were records at the mark.
    uint64_t records;
    // Every change since the mark of a position below size, oldest first: the position and what
    // it held just before. The first one of each position is what it held at the mark.
    const std::vector<Before>* changes;
  };
  // False when there is no mark.
  bool MarkOf(Mark& mark) const {
    if (!marked) return false;
    mark = Mark{markedSize, markedRecords, &changedSinceMark};
    return true;
  }
  // Adds the block at offset, whose bytes are given, behind the last one.
  void AppendBlock(uint32_t offset, const uint8_t* bytes);
  // Drops every block behind the chainIndex-th.
  void TruncateAfter(uint64_t chainIndex);
  // Takes in the block's new entries (its link is the caller's to follow).
  void UpdateBlock(uint64_t chainIndex, const uint8_t* bytes);

  bool ChainIndexOf(uint32_t offset, uint64_t& chainIndex) const;
  uint64_t BlockCount() const { return blockOffsets.size(); }
  uint32_t EntriesPerBlock() const { return entriesPerBlock; }
  uint32_t BlockOffset(uint64_t chainIndex) const { return blockOffsets[chainIndex]; }
  uint32_t BlockNext(uint64_t chainIndex) const { return nexts[chainIndex]; }
  // The chain as the index holds it: block offsets and links in chain order, and every entry.
  const std::vector<uint32_t>& BlockOffsets() const { return blockOffsets; }
  const std::vector<uint32_t>& BlockNexts() const { return nexts; }
  const std::vector<IndexEntry>& Entries() const { return entries; }
  // Whether some block of the chain shares a byte with [offset, end).
  bool AnyBlockOverlaps(uint32_t offset, uint64_t end, uint32_t blockSize) const;

  // Whether two records share an id somewhere: then the first one of an id cannot be told from
  // the map, and id lookups must scan.
  bool IdsAmbiguous() const { return accelerated && duplicateIds; }

  // The first position at or after start holding the record of id / an empty slot / a free
  // extent of at least minLength bytes. False when there is none.
  bool FindRecord(RecordId id, uint64_t start, uint64_t& at);
  bool FindEmptySlot(uint64_t start, uint64_t& at);
  bool FindFreeExtent(uint32_t minLength, uint64_t start, uint64_t& at);

  // When the map and the trees are built: once lookups have walked the chain many times over
  // (and from then on with every load), with every load, or never (tests of both kinds of
  // lookup).
  enum class Acceleration { WhenBusy, Always, Never };
  void SetAcceleration(Acceleration policy) { acceleration = policy; }

 private:
  // Lookups first walk the entries in memory, which costs nothing to set up; once they have
  // walked the whole chain this many times over, the map and the trees are built, and every
  // later load of the same index builds them at once.
  static constexpr uint64_t WalksBeforeAccelerating = 16;
  void NoteWalked(uint64_t entriesWalked);
  // The first position at or after start whose entry satisfies matches, found by walking the
  // entries (before the map and the trees are built).
  template <typename Matches>
  bool WalkFrom(uint64_t start, Matches matches, uint64_t& at);
  void SortByOffset();
  void Accelerate();

  // What the walks ask of the whole chain, left by a walk that saw every entry and kept until
  // the entries next change: an ADD asks in a row whether its new id is taken, for a free extent
  // and for an empty slot, and each would otherwise walk the whole chain.
  struct Summary {
    bool anyRecord = false;
    RecordId highestId = 0;           // of the records
    uint64_t longestFreePlusOne = 0;  // 0: no free extent
    uint64_t firstEmpty = 0;          // entries.size(): no empty slot
  };
  // Reset, Remove and Insert, which every change of the entries goes through, forget it.
  bool summarized = false;
  Summary summary;
  // FindRecord's walk from the first entry, which summarizes the chain when it finds nothing.
  bool WalkForIdSummarizing(RecordId id, uint64_t& at);

  void Remove(uint64_t position);
  void Insert(uint64_t position, const IndexEntry& entry);

  bool marked = false;
  uint64_t markedSize = 0;
  uint64_t markedRecords = 0;
  std::vector<Before> changedSinceMark;

  bool valid = false;
  uint32_t entriesPerBlock = 0;
  std::vector<uint32_t> blockOffsets;
  std::vector<uint32_t> nexts;
  // (block offset, chain index), ascending by offset.
  std::vector<std::pair<uint32_t, uint64_t>> byOffset;
  std::vector<IndexEntry> entries;

  bool accelerated = false;
  bool accelerateOnLoad = false;
  Acceleration acceleration = Acceleration::WhenBusy;
  uint64_t walked = 0;

  // Where the record of an id lies, once lookups are many. A compaction leaves the records first,
  // in ascending id order: their ids at that moment are kept sorted (sortedIds, position =
  // index), found by a binary search and checked against the entry still there, so that a
  // compaction that moves every record renews one array instead of a map of every id. Records
  // put anywhere since, and any not in that ordered run, are in a map: id -> position, open
  // addressing with linear probing (FreeId marks an empty bucket, as it never names a record).
  std::vector<RecordId> sortedIds;
  struct IdBucket {
    RecordId id;
    uint32_t position;
  };
  std::vector<IdBucket> recordAt;
  uint64_t recordCount = 0;
  // Builds both anew from the entries.
  void IndexIds();
  // Renews them after a compaction from the mark whose moves are known; false when that cannot
  // be told from the moves (then IndexIds).
  bool ReindexMovedIds(const Compacted& compacted);
  // Notes that block k is changed in memory, and, for the trees, by this compaction.
  void NoteCompacted(uint64_t k, std::vector<uint64_t>& touched);
  std::vector<uint64_t> touchedBlocks;
  // Whether sortedIds holds the ids of the records that led the chain at the mark; idsTaken
  // that it holds those of the compaction just taken in, for the mark that follows it.
  bool idsAtMark = false;
  bool idsTaken = false;
  void ClearIds(uint64_t expected);
  bool InsertId(RecordId id, uint64_t position);  // false when the id is there already
  void EraseId(RecordId id, uint64_t position);   // only when it maps to that position
  const IdBucket* FindId(RecordId id) const;
  // Where the record of id lies, from the map or the ordered run.
  bool PositionOf(RecordId id, uint64_t& position) const;
  bool duplicateIds = false;

  // One byte per block: whether it is changed in memory only (HasChangedBlocks).
  std::vector<uint8_t> changed;
  std::vector<uint64_t> changedList;
  uint64_t changedCount = 0;

  // Max trees over the blocks: the longest free extent + 1 in the block (0: none), and 1 for a
  // block with an empty slot. Each finds the first block from a start with a value large enough
  // in logarithmic time, and that block is then searched slot by slot.
  std::vector<uint64_t> freeTree;
  std::vector<uint64_t> emptyTree;
  uint64_t leaves = 0;
  // Makes room for at least blocks leaves in both trees, filling them anew from entries.
  void Regrow(uint64_t blocks);
  // Sets the block's leaves from its entries (to nothing for a block behind the chain's end).
  void RefreshBlock(uint64_t chainIndex);
  static void SetValue(std::vector<uint64_t>& tree, uint64_t leaves, uint64_t leaf, uint64_t value);
  // Sets every leaf before end under node (which spans the leaves [low, high)) to 0, going only
  // into the nodes that hold more.
  static void ClearLeavesBefore(std::vector<uint64_t>& tree, uint64_t node, uint64_t low,
                                uint64_t high, uint64_t end);
  static int64_t FirstAtLeast(const std::vector<uint64_t>& tree, uint64_t node, uint64_t low,
                              uint64_t high, uint64_t start, uint64_t need);
  // The first position at or after start, in the blocks the tree points to, whose entry
  // satisfies matches.
  template <typename Matches>
  bool FindThroughTree(const std::vector<uint64_t>& tree, uint64_t need, uint64_t start,
                       Matches matches, uint64_t& at) const;
};

// RecordStore: one store file of variable-length records under 32-bit ids (layout in
// store/format/store_format.h). The object holds what the format gives a store: the path, the
// header's values, the open count, a recursive lock and a cache of one index block with a cursor
// into it; record operations scan the block chain through that cache. It delegates the rest:
// the open file, its transactions and journal to the pager (store/pager/pager.h), and the
// writes' lookups to the entry index (store/index/chain_index.h), which answers them without
// rescanning the chain.
//
// The members live in several files, one job each. The operations: making the object
// (record_store.cpp); record writes and allocation (record_store_writes.cpp); compaction
// (record_store_compaction.cpp, which hands the chain to the compactor of store/compaction/ and
// applies its result); the read-only operations and the lookups (record_store_lookups.cpp). Below
// them, what every operation goes through: the transaction bracket (record_store_transactions.cpp);
// the open bracket and the lock (record_store_open.cpp); the block cache and giving the file up
// (record_store_block_cache.cpp). The operations call down into those three, and into each other
// only thus: the writes use the lookups of record_store_lookups.cpp and compact after many
// deletions, and making the object compacts. The three below call no operation; among themselves
// they meet over the compaction held from the open, which the last Close commits and giving the
// file up drops (record_store_transactions.cpp), and over the cache, which both brackets reset.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/env.h"
#include "store/compaction/compactor.h"
#include "store/format/store_format.h"
#include "store/index/chain_index.h"
#include "store/pager/pager.h"
#include "store/store_mutex.h"

// The tests' one way to the internals (tests/support/record_store_peer.h); nothing else reaches
// them.
class RecordStorePeer;

class RecordStore {
 public:
  // Copies path. With openNow the file is opened (created as an empty store when nothing exists
  // at path) and kept open until destruction; a writable store is then compacted at once.
  // env supplies the file system and the tick; null means the operating system's own.
  // reads says how the file is read (below).
  enum class Reads {
    // Through a mapping of the file where the system can map it: a pass over a large store then
    // copies nothing. The pages it looks at are the system's page cache, shared and clean: they
    // count in the process's resident set while the store is open, but are no memory of its own.
    Mapped,
    // Through a few small windows: even the resident set stays the same however large the store
    // is, at the price of a copy of every byte read.
    Windowed,
  };
  RecordStore(const char* path, uint32_t baseOffset, uint32_t signature, uint32_t entriesPerBlock,
              uint32_t maxFileSize, bool readOnly, bool openNow, platform::Env* env = nullptr,
              Reads reads = Reads::Mapped);
  virtual ~RecordStore();

  RecordStore(const RecordStore&) = delete;
  RecordStore& operator=(const RecordStore&) = delete;

  // True while the file is open.
  bool IsOpen() const;
  // How many bytes of changes a transaction holds in memory before it writes them to the file
  // ahead of its commit (Pager::DefaultPendingLimit unless set).
  void LimitPendingWrites(uint32_t bytes) { pager.LimitPending(bytes); }
  // The first failure met since construction (Happened() false when none): why the file could
  // not be opened, was refused, or could not be read or changed. Later operations may have
  // succeeded after it.
  const Failure& FirstFailure() const { return pager.FirstFailure(); }

  // Counts the records whose id lies in [idLow, idHigh] and stores the first capacity of their
  // ids, in chain order, into ids (which may be null with capacity 0). 0 when the store cannot
  // be opened.
  uint32_t ListIds(RecordId* ids, uint32_t capacity, RecordId idLow, RecordId idHigh);
  // Visits every record in chain order with its bytes, in one pass over the chain: each block
  // and each record is read once. data is valid only during the call (it may point into the
  // store's read windows). visit returns false to stop early; it must not use this
  // store. Returns 0 when the store could not be read through.
  int ForEachRecord(
      const std::function<bool(RecordId id, const uint8_t* data, uint32_t length)>& visit);
  // Visits every record as ForEachRecord does, but in the order the records lie in the file,
  // each with its place in chain order (0 for the chain's first record, 1 for the next). A store
  // that has aged holds its records in an order of their own; following the chain would read
  // the same stretch of the file again and again, where this reads each once.
  int ForEachRecordInFileOrder(
      const std::function<bool(uint64_t place, RecordId id, const uint8_t* data, uint32_t length)>&
          visit);
  // Nonzero when a record of id exists.
  int Exists(RecordId id);
  // length holds buffer's size on entry and the record's full length on return (0: no record).
  // Copies as much of the record as fits; a null buffer asks for the length only. Nonzero when
  // the record exists and every byte asked for arrived.
  int Read(RecordId id, uint8_t* buffer, uint32_t& length);

  // Stores data as the record of id, replacing its old record if it has one. Nonzero on success.
  int Update(RecordId id, const uint8_t* data, uint32_t length);
  // Stores data under a newly made id; returns it, or FreeId on failure.
  RecordId Add(const uint8_t* data, uint32_t length);
  // Frees the record of id. Nonzero when there was one and its entry is now a free extent.
  int Delete(RecordId id);

  // Releases surplus index blocks, sorts the index, merges touching free extents and trims free
  // space at the file's end. Record bytes are never touched. Always returns 0.
  int Compact();

  // Every change is a transaction: after a crash at any moment the store reads as it was before
  // the change or as the change left it. Update, Add, Delete and Compact are one transaction
  // each; between BeginTransaction and CommitTransaction they all join one transaction instead.
  // CommitTransaction returns nonzero when every change made since BeginTransaction succeeded
  // and is now on disk; otherwise none of them is, and it returns 0.
  int BeginTransaction();
  int CommitTransaction();
  // Ends the transaction begun by BeginTransaction without keeping any of its changes.
  void AbortTransaction();

 private:
  friend class RecordStorePeer;

  // What a chain that leads back to a block it has passed is told as.
  static constexpr const char* ChainLoopsBack = "is a damaged store: its index chain loops";

  // The open bracket: Open opens and checks the file on first use, else counts one more use;
  // Close undoes one Open and the last one closes the file; CloseFile closes it after a failure.
  int Open();
  int Close();
  void CloseFile();

  // The block cache (write-through): exactly one index block in memory.
  int LoadBlock(uint32_t offset);
  int SaveBlock();
  int InitBlock(uint32_t offset);
  void Rewind();

  bool Lock();
  bool Unlock();

  // Searches on from (cached block, cursor) for an entry with idLow <= id <= idHigh,
  // offsetLow <= offset <= offsetHigh and length >= minLength, block by block. On a match the
  // cache holds its block and cursor is its index. 0 when the chain ends first, or when the
  // chain cannot be followed (a block that cannot be read, a loop); then the file has been
  // closed.
  int FindEntry(RecordId idLow, RecordId idHigh, uint32_t offsetLow, uint32_t offsetHigh,
                uint32_t minLength);
  // The lookups of the writes, each what FindEntry finds for its window from the same place on
  // (the record of id; an empty slot; a free extent of at least minLength bytes), answered by
  // the entry index where it can.
  int FindRecord(RecordId id);
  int FindEmptySlot();
  int FindFreeExtent(uint32_t minLength);
  // The position of n bytes of space that now belong to the caller, 0 on failure.
  uint32_t Allocate(uint32_t n);
  int Write(RecordId id, const uint8_t* data, uint32_t length);
  // The steps of Write inside its transaction. False on any failure.
  bool StoreRecord(RecordId id, const uint8_t* data, uint32_t length);

  // The transaction bracket of one change; changes nest and only the outermost commits.
  void BeginChange();
  // ok false: the change failed and the whole transaction is to be undone.
  int EndChange(bool ok);
  // The transaction of the compaction made at open, while no change has taken it over: commits
  // it (the store is being closed) or drops it (the file was given up).
  void CommitHeldCompaction();
  void DropHeldCompaction();

  // The cached block's entry at cursor, and its replacement.
  IndexEntry CurrentEntry() const;
  void SetCurrentEntry(const IndexEntry& entry);
  // Writes the cached block into the running transaction; on failure the file is given up.
  bool WriteCachedBlock();
  // Whether the chain from the cached first block leads back to a block it has passed. A store
  // whose chain loops is refused at open, before any operation could change it. The walk loads
  // the entry index on the way when every block reads whole.
  bool ChainLoops(uint32_t fileSize);
  // The pass of ForEachRecord and ForEachRecordInFileOrder: visit(place, id, data, length).
  template <typename Visit>
  int VisitRecords(bool inFileOrder, const Visit& visit);
  // Follows the cached block's next link within a scan. Fails, closing the file, when the block
  // cannot be read or when the scan has already visited more blocks than the file can hold.
  bool StepToNextBlock();
  // FindEntry's five bounds, for the lookups that the index answers.
  struct Window {
    RecordId idLow;
    RecordId idHigh;
    uint32_t offsetLow;
    uint32_t offsetHigh;
    uint32_t minLength;
  };
  // Moves the cache to what the index answered for window. False when the scan is to decide
  // instead (the index could not tell, or the block it pointed to says otherwise).
  bool GoToIndexed(ChainIndex::Answer answer, const ChainIndex::Place& at, const Window& window,
                   int& result);
  // Where the cache and its cursor stand, and the chain's shape, as the index asks for them.
  ChainIndex::Place CursorPlace() const { return ChainIndex::Place{loadedBlockOffset, cursor}; }
  ChainShape CurrentShape() const {
    return ChainShape{firstBlockOffset, entriesPerBlock, blockSize};
  }

  uint32_t baseOffset;
  uint32_t firstBlockOffset = 0;
  std::string path;
  // The open file and its transactions: whatever reaches the file goes through it.
  Pager pager;
  StoreMutex lock;
  uint32_t openCount = 0;
  uint32_t entriesPerBlock;
  uint32_t maxFileSize;
  std::vector<uint8_t> block;  // empty: no buffer
  uint32_t loadedBlockOffset = 0;
  uint32_t blockSize = 0;
  uint32_t cursor = 0;
  uint32_t signature;
  bool readOnly;
  uint32_t deletesSinceCompact = 0;

  platform::Env& env;
  // The chain's entries in memory, in step with the pager by its generation.
  ChainIndex index;
  // deletesSinceCompact when the outermost transaction began, for a transaction undone.
  uint32_t deletesAtBegin = 0;
  // The compaction at open changed the store and its transaction is still open, waiting for the
  // first change to take it over (or for the close, which commits it).
  bool openCompactionHeld = false;
  // The compaction's working state and its last result, kept from one compaction to the next.
  Compactor compactor;
  CompactionResult compactionResult;
  // Blocks loaded since the scan began at the first block, to tell a loop from a long chain.
  uint64_t scanSteps = 0;
  uint64_t scanLimit = 0;
};

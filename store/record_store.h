// RecordStore: one store file of variable-length records under 32-bit ids (layout in
// store_format.h). The object owns the path, the open file, a recursive lock and a cache of
// one index block with a cursor into it; record operations scan the block chain through that
// cache, and the writes' lookups are answered by an in-memory copy of the chain's entries.
//
// The members live in several files, one job each: opening and the block cache
// (record_store_open.cpp, block_cache.cpp), lookups (lookups.cpp, index_lookups.cpp),
// allocation and record writes (record_writes.cpp), compaction (compaction.cpp) and
// transactions (transactions.cpp).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/env.h"
#include "platform/file.h"
#include "store/entry_index.h"
#include "store/pending_writes.h"
#include "store/store_format.h"
#include "store/store_mutex.h"

class RecordStore {
 public:
  // Copies path. With openNow the file is opened (created as an empty store when nothing exists
  // at path) and kept open until destruction; a writable store is then compacted at once.
  // env supplies the file system and the tick; null means the operating system's own.
  RecordStore(const char* path, uint32_t baseOffset, uint32_t signature, uint32_t entriesPerBlock,
              uint32_t maxFileSize, bool readOnly, bool openNow, platform::Env* env = nullptr);
  virtual ~RecordStore();

  RecordStore(const RecordStore&) = delete;
  RecordStore& operator=(const RecordStore&) = delete;

  // True while the file is open.
  bool IsOpen() const;

  // Counts the records whose id lies in [idLow, idHigh] and stores the first capacity of their
  // ids, in chain order, into ids (which may be null with capacity 0). 0 when the store cannot
  // be opened.
  uint32_t ListIds(RecordId* ids, uint32_t capacity, RecordId idLow, RecordId idHigh);
  // Visits every record in chain order with its bytes, in one pass over the chain: each block
  // and each record is read once. visit returns false to stop early; it must not use this
  // store. Returns 0 when the store could not be read through.
  int ForEachRecord(
      const std::function<bool(RecordId id, const uint8_t* data, uint32_t length)>& visit);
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

 protected:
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
  // offsetLow <= offset <= offsetHigh and length >= minLength. On a match the cache holds its
  // block and cursor is its index. 0 when the chain ends first, or when the chain cannot be
  // followed (a block that cannot be read, a loop); then the file has been closed.
  int FindEntry(RecordId idLow, RecordId idHigh, uint32_t offsetLow, uint32_t offsetHigh,
                uint32_t minLength);
  // How a walk of the whole chain ended.
  enum class ChainWalk { Whole, Unreadable, Loops, TooLong };
  // Reads every block of the chain from the first, each through read, into the blocks' offsets,
  // links and entries in chain order. Stops at a block that cannot be read, at more links than
  // the file has room for blocks (the chain runs in a circle), or before more than maxEntries
  // entries.
  ChainWalk CopyChain(const std::function<bool(uint32_t offset, uint8_t* bytes)>& read,
                      uint32_t fileSize, uint64_t maxEntries, std::vector<uint32_t>& positions,
                      std::vector<uint32_t>& links, std::vector<IndexEntry>& entries);
  // The position of n bytes of space that now belong to the caller, 0 on failure.
  uint32_t Allocate(uint32_t n);
  int Write(RecordId id, const uint8_t* data, uint32_t length);
  // The steps of Write inside its transaction. False on any failure.
  bool StoreRecord(RecordId id, const uint8_t* data, uint32_t length);

  // File access for the operations: inside a transaction writes and size changes are held back
  // as pending writes, and reads see the file as those writes leave it.
  bool ReadFile(uint32_t offset, uint8_t* data, uint32_t n);
  bool WriteFile(uint32_t offset, const uint8_t* data, uint32_t n);
  bool FileSize(uint32_t& size);
  bool SetFileSize(uint32_t size);
  // Inside a transaction the commit flushes, once; this only reports whether that is still on.
  bool FlushFile();

  // Opens the file at path, waiting a bounded time while another process holds it, or creates
  // it as an empty store when nothing is there (created then tells which). A store left
  // half-changed by a crash is rolled back first.
  bool AcquireFile(bool& created);
  // A read-only opener cannot roll a store back itself: it opens the store for writing for as
  // long as that takes.
  bool RecoverAsWriter();

  // The transaction bracket of one change; changes nest and only the outermost commits.
  void BeginChange();
  // ok false: the change failed and the whole transaction is to be undone.
  int EndChange(bool ok);
  int CommitPending();
  void DiscardPending();

  // After bytes were written at [offset, offset + n) that may lie over index blocks: the cached
  // block and the index forget what they hold there.
  void ForgetBlocksUnder(uint32_t offset, uint32_t n);
  // Drops the in-memory copy of the chain's entries (index) after the chain may have changed
  // behind it; the next lookup that can use it builds it again from the file as the running
  // transaction sees it. A run that looks nothing up never builds it.
  void MarkIndexStale();
  // Builds the index; leaves it invalid, so that lookups scan, when the chain cannot be read.
  void BuildIndex();
  // Takes a block just saved into the index, following its link when that changed.
  void NoteBlockSaved();
  // FindEntry through the index, for the windows the writes use. False when the index cannot
  // answer this window; then result is not set.
  bool FindThroughIndex(RecordId idLow, RecordId idHigh, uint32_t offsetLow, uint32_t offsetHigh,
                        uint32_t minLength, int& result);

  // The cached block's entry at cursor, and its replacement.
  IndexEntry CurrentEntry() const;
  void SetCurrentEntry(const IndexEntry& entry);
  // Whether the chain from the cached first block leads back to a block it has passed. A store
  // whose chain loops is refused at open, before any operation could change it. The walk loads
  // the entry index on the way when every block reads whole.
  bool ChainLoops(uint32_t fileSize);
  // Follows the cached block's next link within a scan. Fails, closing the file, when the block
  // cannot be read or when the scan has already visited more blocks than the file can hold.
  bool StepToNextBlock();

  uint32_t baseOffset;
  uint32_t firstBlockOffset = 0;
  std::string path;
  std::unique_ptr<platform::File> file;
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
  PendingWrites pending;
  EntryIndex index;
  bool indexStale = false;
  // Off only in tests that hold the index's answers against the plain scan's.
  bool indexEnabled = true;
  // Off while a compaction writes its blocks back; it hands the index all of them at once.
  bool indexFollowsSaves = true;
  // The compaction's working arrays, kept from one compaction to the next.
  std::vector<IndexEntry> compactionEntries;
  std::vector<IndexEntry> compactionScratch;
  uint32_t transactionDepth = 0;
  bool transactionFailed = false;
  uint32_t deletesAtBegin = 0;
  // Blocks loaded since the scan began at the first block, to tell a loop from a long chain.
  uint64_t scanSteps = 0;
  uint64_t scanLimit = 0;
};

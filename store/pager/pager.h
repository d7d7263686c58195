// Pager: the one owner of a store's open file. It opens the file (waiting a bounded time while
// another process holds it, one wait per run, creating a missing one as an empty store, rolling
// back a store that a crash left half-changed), reads it through a few windows (cached_file.h),
// holds a transaction's writes back as pending pages (pending_writes.h) and commits them behind the
// rollback journal (rollback_journal.h). The layers above see bytes at positions, a size, and
// the transaction bracket.
//
// Whatever the pager drops or rolls back, it tells through one number: Generation() changes on
// every open, close, failure that gives the file up, and discarded or rolled-back transaction.
// A cache above that remembers the generation it was filled at knows when it no longer holds
// what the file holds.
//
// What the pager may do next depends on its state (State, below); every change of state goes
// through one function that checks, in builds with assertions, that the move is one of those
// drawn there and that the state agrees with the file, the nesting and the journal.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/env.h"
#include "platform/file.h"
#include "store/pager/cached_file.h"
#include "store/pager/failure.h"
#include "store/pager/pending_writes.h"
#include "store/pager/rollback_journal.h"
#include "store/pager/transaction_journal.h"

class Pager {
 public:
  Pager(platform::Env& env, const std::string& path);
  Pager(const Pager&) = delete;
  Pager& operator=(const Pager&) = delete;

  // What a store file holds that Open creates where nothing is: its header at baseOffset and
  // one empty block of entriesPerBlock slots.
  struct NewStore {
    uint32_t baseOffset;
    uint32_t signature;
    uint32_t entriesPerBlock;
  };

  // Opens the file for reading only or for reading and writing, or creates it as newStore says
  // when nothing is there (created then tells which). A store left half-changed by a crash is
  // rolled back first. False when the file cannot be had; then it stays closed.
  bool Open(bool readOnly, const NewStore& newStore, bool& created);
  // How many bytes of pending pages a transaction holds in memory at most: beyond them it
  // writes them to the file early, behind the journal (pager.cpp). Each early write costs a flush,
  // so the default is far above what a single change of a large store holds (the compaction after
  // a deletion at 100,000 entries: some 2.5 MB); only a change of a huge store meets it. A merge,
  // which may change all of a store, sets less.
  static constexpr uint32_t DefaultPendingLimit = 16u << 20;
  void LimitPending(uint32_t bytes) { pendingLimit = bytes; }
  // Whether later opens read the file through a mapping of it where the system can map it
  // (the default): a pass over a large store then copies nothing, but the pages it looks at
  // count towards the process's memory while the file is open.
  void MapReads(bool on) { mapReads = on; }
  // Where the pager stands. The moves between the states:
  //
  //   Closed --Open--> Idle --Begin--> InTransaction --WriteEarly--> WrittenEarly
  //     ^               |  ^              |    |                       |      |
  //     +--Close/GiveUp-+  +---End (commit or discard)----------------+      |
  //                                        |                                  |
  //                                        +--a failure, End(false)--> Failed <+
  //
  // Begin on a closed file, or one whose size cannot be had, goes to Failed at once. The
  // outermost End leaves InTransaction, WrittenEarly and Failed for Idle, or for Closed when the
  // file was given up on the way (a failed commit gives it up). Close inside a transaction that
  // has not written early keeps the transaction and drops only the file (its commit then fails);
  // one that has written early gives the file up. Nested Begin and End move nothing but the
  // depth.
  enum class State {
    Closed,         // no file, no transaction
    Idle,           // the file is open, no transaction runs
    InTransaction,  // a transaction runs; its changes are pending in memory only
    WrittenEarly,   // a transaction runs and wrote pending pages to the file behind its journal
    Failed,         // a transaction met a failure; its outermost End discards it
  };
  State CurrentState() const { return state; }

  bool IsOpen() const { return file != nullptr; }
  // Closes the file; a running transaction is not touched, unless it wrote to the file early:
  // then the file is given up (below).
  void Close();
  // Gives the file up after a failure: whatever the running transaction has pending can no
  // longer reach the file, and the transaction is failed.
  void GiveUp();

  // Changes whenever the pager drops or rolls back anything (above); never UINT64_MAX.
  uint64_t Generation() const { return generation; }

  // File access. Inside a transaction writes and size changes are held back as pending writes,
  // and reads see the file as those writes leave it. Outside one, nothing can be written.
  bool Read(uint32_t offset, uint8_t* data, uint32_t n);
  // Points bytes at the n bytes at offset where a read window holds them, as Read would see
  // them, without copying; valid until the next call of this pager. False when Read is to
  // copy them instead: they straddle windows, a pending write lies over them, or they could
  // not be had from one window.
  bool ViewInPlace(uint32_t offset, uint32_t n, const uint8_t*& bytes) {
    // Asked for every record of a pass: kept here, so that a look into the mapping is no call.
    if (!file) return false;
    if (Live() && pending.Covers(offset, n)) return false;
    return file->ViewInPlace(offset, n, bytes);
  }
  // A hint that the record at offset is to be viewed soon (see CachedFile::Prefetch).
  void Prefetch(uint32_t offset) const {
    if (file) file->Prefetch(offset);
  }
  // The n bytes at offset as Read sees them: where ViewInPlace finds them, else read into
  // scratch (room for n bytes). Null when they cannot be read.
  const uint8_t* ViewOrCopy(uint32_t offset, uint32_t n, uint8_t* scratch);
  // Writes and size changes are held back for the commit, which flushes once.
  bool Write(uint32_t offset, const uint8_t* data, uint32_t n);
  bool Size(uint32_t& size);
  bool SetSize(uint32_t size);

  // The transaction bracket; transactions nest and only the outermost commits. A transaction
  // begun on a closed file, or one that met a failure, fails.
  void Begin();
  // How End left the transaction.
  enum class Outcome {
    Joined,     // an inner bracket ended; the outermost one decides
    Committed,  // every change is on disk (or there was none)
    Discarded,  // none of the changes is on disk; the generation has changed
  };
  // Pieces of bytes that a commit writes after the pending writes, made only as they are
  // written: index blocks that the layer above holds in memory, thousands of them after a
  // compaction that moved every entry, which as pending pages would take a page of memory each
  // and make a large merge write early again and again. All have the same length; they lie
  // ascending, apart, and inside the file as the pending writes leave it. The journal saves
  // their originals with the pending writes' own.
  class LastPieces {
   public:
    virtual uint64_t Count() const = 0;
    virtual uint32_t Length() const = 0;
    virtual uint32_t OffsetOf(uint64_t k) const = 0;
    virtual void Encode(uint64_t k, uint8_t* bytes) const = 0;

   protected:
    ~LastPieces() = default;
  };
  // ok false: a change failed and the whole transaction is to be undone. last, when given, is
  // written by the outermost End's commit (not read after End returns).
  Outcome End(bool ok, const LastPieces* last = nullptr);
  bool InTransaction() const { return depth > 0; }
  // Whether the next End ends the outermost bracket, which commits or discards.
  bool EndsOutermost() const { return depth == 1; }
  // Whether the running transaction holds a change that its commit would write (or wrote early).
  bool HasPendingChanges() const { return Live() && (journal.Published() || !pending.Unchanged()); }

  // The first failure of this pager's life (Happened() false while nothing has failed): the
  // file that could not be had, read, written or flushed, the journal that could not be
  // published or removed, with the system's reason.
  const Failure& FirstFailure() const { return failure; }
  // Records what the layers above found wrong with the store itself (a header of another
  // program), unless a failure came first.
  void NoteStoreProblem(const char* what) { Note(what, name, platform::SystemError{}); }
  // The same for a store whose contents are damaged (a chain that loops, an entry that points
  // past the end of the file): the failure is marked as the file's own.
  void NoteStoreDamage(const char* what) { NoteDamage(&failure, what, name); }

 private:
  // Opens or creates the file into opened, waiting while another process holds it.
  bool Acquire(bool readOnly, const NewStore& newStore, bool& created,
               std::unique_ptr<platform::File>& opened);
  // A read-only opener cannot roll a store back itself: it opens the store for writing for as
  // long as that takes.
  bool RecoverAsWriter();
  // Records why the store could not be opened: held by another program until the wait ended,
  // held by this process, or refused by the system.
  void NoteOpenFailure(platform::OpenError error);
  // Sleeps before the next try at a file that another process holds, within the run's one wait
  // (Env::WaitLeft). False when that wait is over: the open fails.
  bool PauseBeforeRetry();
  // PauseBeforeRetry for the journal and its removal: the same one wait covers them.
  rollback_journal::WaitAgain WaitForHeldFiles();
  // Removes what creates of processes killed before this one left beside the store and its
  // journal (Env::RemoveAbandonedTemporaries), at the first open for writing: while it holds the
  // store, no other run can be making a journal of it.
  void RemoveAbandonedTemporaries();
  // Removes a retired journal that an earlier commit of this run could not remove: it would keep
  // the next journal's name taken.
  bool TidyRetiredJournal(const std::string& journalPath);
  // Saves the original bytes at extents in the transaction's journal, publishing it at the first
  // save; false (the failure noted) when that fails.
  bool SaveOriginals(const std::string& journalPath,
                     const std::vector<rollback_journal::Extent>& extents);
  // Writes the pending writes and the new end to the file (not flushed).
  bool ApplyPending();
  // Writes last's pieces over the file as ApplyPending left it (not flushed).
  bool ApplyLast(const LastPieces& last);
  // Writes the pending pages to the file before the commit, their originals saved first, and
  // starts the pending writes afresh over it.
  bool WriteEarly();
  bool Commit(const LastPieces* last);
  void Discard();
  // Puts the store back from the transaction's journal when one is published (the store was
  // written before the commit), and retires and removes it; if that fails the journal stays for
  // the next open to obey.
  void PutBackFromJournal();
  // Whether a transaction runs that can still change the file.
  bool Live() const { return state == State::InTransaction || state == State::WrittenEarly; }
  // Moves to next, checking the move and the new state (assertions only).
  void MoveTo(State next);
  // Whether the drawing above has a move from one state to the other (staying is no move).
  static bool MovePermitted(State from, State to);
  // The state a transaction's end leaves: Idle with a file, else Closed.
  State AtRest() const { return file ? State::Idle : State::Closed; }
  // Whether the state agrees with the file, the depth and the journal.
  bool Consistent() const;
  // Records the run's first failure (failure.h).
  void Note(const char* what, const std::string& about, platform::SystemError error) {
    NoteFailure(&failure, what, about, error);
  }

  platform::Env& env;
  // The store's name as given: what is opened, and where a missing store is created.
  const std::string name;
  // The file that name leads to (Env::FinalPath, found at each open): its journal lives beside
  // it, so that a crash through one name of the store is rolled back through every other.
  std::string path;
  // The open file, read through its windows or mapping, noting its own failures.
  std::unique_ptr<CachedFile> file;
  bool mapReads = true;
  PendingWrites pending;
  uint32_t pendingLimit = DefaultPendingLimit;
  TransactionJournal journal;
  SavedPages savedPages;
  State state = State::Closed;
  uint32_t depth = 0;  // how many Begins the running transaction's Ends have yet to meet
  uint64_t generation = 0;
  Failure failure;
  // A commit took effect but its retired journal's name could not be removed.
  bool retiredJournalLeft = false;
  bool tidied = false;  // RemoveAbandonedTemporaries has run
};

// The pager: acquiring the file, the file access that the transactions hold back, and the commit.
// The order of a commit:
//   1. the original bytes of every part about to be overwritten, and the old size, are published
//      as the journal (written and flushed under a temporary name, then given its name);
//   2. the pending writes and the new size are applied to the store, which is flushed once;
//   3. the journal is retired through the handle the commit holds: its header overwritten and
//      flushed. That is the moment the change takes effect; then the journal's name is removed.
// A crash before 3 leaves a valid journal, and the next open puts the original bytes back; a
// retired journal found by an open is removed and the store left as it is.
//
// A transaction that changes more of a large store than its limit of pending pages (a merge)
// writes them to the store early, as often as they outgrow it: first the original bytes of the
// pages about to be written are saved, whole pages, in the journal (published at the first such
// write, grown by a flushed part at each later one), then the pages are written, unflushed. The
// store is then read as it is, and the commit saves only the originals of pages not saved yet.
// Every byte of the store written before the commit point thus has its original in a part of the
// journal that reached the disk first; a failure on the way puts the store back from it.
#include "store/pager/pager.h"

#include <algorithm>
#include <cassert>
#include <vector>

#include "store/format/store_format.h"
#include "store/pager/cached_file.h"
#include "store/pager/joined_writes.h"
#include "store/pager/rollback_journal.h"

namespace {

// How long a run waits in all for stores that another process holds, and how often it tries.
// Commands hold the store for milliseconds, so this covers a queue of many concurrent runs. The
// time is the Env's, one wait for every open of the run: a command opens the store several
// times, and a holder that never lets go must not cost the run that many waits.
constexpr uint32_t OpenWaitMilliseconds = 5000;
constexpr uint32_t OpenRetryMilliseconds = 10;

// The parts of the original file that a commit overwrites: spans (ascending, apart) and the
// pieces written last, as far as they lie inside the original size, joined where they meet.
std::vector<PendingWrites::Span> WithPieces(const std::vector<PendingWrites::Span>& spans,
                                            const Pager::LastPieces& last, uint32_t originalSize) {
  std::vector<PendingWrites::Span> joined;
  joined.reserve(spans.size() + static_cast<size_t>(last.Count()));
  const auto add = [&joined](uint32_t begin, uint32_t end) {
    if (begin >= end) return;
    if (!joined.empty() && begin <= joined.back().end) {
      joined.back().end = std::max(joined.back().end, end);
    } else {
      joined.push_back(PendingWrites::Span{begin, end});
    }
  };
  size_t s = 0;
  for (uint64_t k = 0; k < last.Count(); ++k) {
    const uint32_t begin = last.OffsetOf(k);
    for (; s < spans.size() && spans[s].begin <= begin; ++s) add(spans[s].begin, spans[s].end);
    add(begin,
        static_cast<uint32_t>(std::min<uint64_t>(uint64_t{begin} + last.Length(), originalSize)));
  }
  for (; s < spans.size(); ++s) add(spans[s].begin, spans[s].end);
  return joined;
}

}  // namespace

Pager::Pager(platform::Env& fileSystem, const std::string& storePath)
    : env(fileSystem), name(storePath), path(storePath) {}

bool Pager::MovePermitted(State from, State to) {
  if (from == to) return true;
  switch (from) {
    case State::Closed:
      return to == State::Idle || to == State::Failed;
    case State::Idle:
      return to == State::Closed || to == State::InTransaction || to == State::Failed;
    case State::InTransaction:
      return to == State::WrittenEarly || to == State::Failed || to == State::Idle ||
             to == State::Closed;
    case State::WrittenEarly:
      return to == State::Failed || to == State::Idle || to == State::Closed;
    case State::Failed:
      return to == State::Idle || to == State::Closed;
  }
  return false;
}

bool Pager::Consistent() const {
  switch (state) {
    case State::Closed:
      return !file && depth == 0 && !journal.Published();
    case State::Idle:
      return file && depth == 0 && !journal.Published();
    case State::InTransaction:
      return depth > 0 && !journal.Published();
    case State::WrittenEarly:
      return file && depth > 0 && journal.Published();
    case State::Failed:
      return depth > 0;
  }
  return false;
}

void Pager::MoveTo(State next) {
  assert(MovePermitted(state, next));
  state = next;
  assert(Consistent());
}

bool Pager::Open(bool readOnly, const NewStore& newStore, bool& created) {
  assert(!file);
  ++generation;
  std::unique_ptr<platform::File> opened;
  if (!Acquire(readOnly, newStore, created, opened)) return false;
  if (!readOnly) RemoveAbandonedTemporaries();
  file = CachedFile::Wrap(std::move(opened), mapReads);
  if (!file) {
    NoteStoreProblem("cannot get its size");
    return false;
  }
  file->NoteFailuresIn(failure, name);
  // A transaction that outlived a Close goes on over the file opened again.
  if (state == State::Closed) MoveTo(State::Idle);
  return true;
}

void Pager::Close() {
  // A transaction that wrote early cannot go on without its file: it is undone now (also one
  // that has failed since, which has not been put back yet).
  if (journal.Published()) {
    GiveUp();
    return;
  }
  ++generation;
  file.reset();
  if (state == State::Idle) MoveTo(State::Closed);
}

void Pager::GiveUp() {
  ++generation;
  PutBackFromJournal();
  file.reset();
  if (depth > 0) {
    pending.Clear();
    MoveTo(State::Failed);
  } else {
    MoveTo(State::Closed);
  }
}

void Pager::PutBackFromJournal() {
  if (!journal.Published()) return;
  savedPages.Clear();
  const std::string journalPath = rollback_journal::PathFor(path);
  if (file &&
      rollback_journal::RollBackFrom(journal.File(), *file) ==
          rollback_journal::Recovery::RolledBack &&
      rollback_journal::Retire(journal.File())) {
    journal.Close();
    env.DiscardFile(journalPath);
    return;
  }
  journal.Close();
}

bool Pager::Acquire(bool readOnly, const NewStore& newStore, bool& created,
                    std::unique_ptr<platform::File>& opened) {
  created = false;
  const platform::OpenMode mode =
      readOnly ? platform::OpenMode::ReadOnly : platform::OpenMode::ReadWrite;
  bool recovered = false;
  for (;;) {
    platform::OpenError error = platform::OpenError::None;
    opened = env.OpenExisting(name, mode, error);
    if (opened) {
      path = env.FinalPath(name, *opened);
      if (!readOnly) {
        if (rollback_journal::Recover(env, path, *opened, &failure, WaitForHeldFiles()) !=
            rollback_journal::Recovery::Failed) {
          return true;
        }
        opened.reset();
        return false;
      }
      // Holding the store for reading keeps writers out, so a journal seen now was left by a
      // crash: the store must be rolled back before a byte of it is read.
      if (!rollback_journal::Exists(env, path)) return true;
      opened.reset();
      if (recovered || !RecoverAsWriter()) return false;
      recovered = true;
      continue;
    }
    if (error == platform::OpenError::NotFound) {
      // Only a missing file is created, and it appears whole or not at all.
      if (!IsValidEntriesPerBlock(newStore.entriesPerBlock)) {
        NoteStoreProblem("cannot create");
        return false;
      }
      const std::vector<uint8_t> bytes =
          NewStoreImage(newStore.baseOffset, newStore.signature, newStore.entriesPerBlock);
      opened = env.CreateNew(name, bytes.data(), static_cast<uint32_t>(bytes.size()), error);
      if (opened) {
        path = env.FinalPath(name, *opened);
        created = true;
        return true;
      }
      // Another process created it first: open theirs.
      if (error != platform::OpenError::Exists && error != platform::OpenError::Busy) {
        Note("cannot create", name, env.LastError());
        return false;
      }
    } else if (error != platform::OpenError::Busy) {
      // Held within this process (waiting could never end), or not openable at all. A file
      // that exists but could not be opened is never touched.
      NoteOpenFailure(error);
      return false;
    }
    if (!PauseBeforeRetry()) {
      NoteOpenFailure(platform::OpenError::Busy);
      return false;
    }
  }
}

void Pager::RemoveAbandonedTemporaries() {
  if (tidied) return;
  tidied = true;
  // The store's own (a create of a missing store) and its journal's (every commit's).
  env.RemoveAbandonedTemporaries({path, rollback_journal::PathFor(path)});
}

bool Pager::RecoverAsWriter() {
  for (;;) {
    platform::OpenError error = platform::OpenError::None;
    // The file whose journal was seen, whatever name leads to by now.
    std::unique_ptr<platform::File> writer =
        env.OpenExisting(path, platform::OpenMode::ReadWrite, error);
    if (writer) {
      return rollback_journal::Recover(env, path, *writer, &failure, WaitForHeldFiles()) !=
             rollback_journal::Recovery::Failed;
    }
    if (error != platform::OpenError::Busy) {
      NoteOpenFailure(error);
      return false;
    }
    if (!PauseBeforeRetry()) {
      NoteOpenFailure(platform::OpenError::Busy);
      return false;
    }
  }
}

void Pager::NoteOpenFailure(platform::OpenError error) {
  const char* what = "cannot open";
  if (error == platform::OpenError::Busy) what = "held by another program for 5 seconds";
  if (error == platform::OpenError::HeldHere) what = "is open already in this same run";
  Note(what, name, env.LastError());
}

rollback_journal::WaitAgain Pager::WaitForHeldFiles() {
  return [this] { return PauseBeforeRetry(); };
}

bool Pager::PauseBeforeRetry() {
  const uint32_t left = env.WaitLeft(OpenWaitMilliseconds);
  if (left == 0) return false;
  env.SleepMilliseconds(std::min(left, OpenRetryMilliseconds));
  return true;
}

bool Pager::Read(uint32_t offset, uint8_t* data, uint32_t n) {
  if (!file) return false;
  // Nothing asked, nothing missing: a record of length 0 reads wherever its offset points.
  if (n == 0) return true;
  if (Live()) return pending.Read(*file, offset, data, n);
  return file->ReadAt(offset, data, n);
}

const uint8_t* Pager::ViewOrCopy(uint32_t offset, uint32_t n, uint8_t* scratch) {
  const uint8_t* bytes = nullptr;
  if (ViewInPlace(offset, n, bytes)) return bytes;
  return Read(offset, scratch, n) ? scratch : nullptr;
}

bool Pager::Write(uint32_t offset, const uint8_t* data, uint32_t n) {
  // Changes are made only inside a live transaction; offsets are 32-bit, so is the file.
  if (!file || !Live() || static_cast<uint64_t>(offset) + n > 0xFFFFFFFFu) return false;
  if (!pending.Write(*file, offset, data, n) ||
      (pending.HeldBytes() > pendingLimit && !WriteEarly())) {
    GiveUp();
    return false;
  }
  return true;
}

bool Pager::Size(uint32_t& size) {
  if (!file) return false;
  if (Live()) {
    size = pending.Size();
    return true;
  }
  return file->GetSize(size);
}

bool Pager::SetSize(uint32_t size) {
  if (!file || !Live()) return false;
  pending.SetSize(size);
  return true;
}

void Pager::Begin() {
  if (depth++ > 0) return;
  uint32_t size = 0;
  if (!file || !file->GetSize(size)) {
    MoveTo(State::Failed);
    return;
  }
  pending.Begin(size);
  savedPages.Clear();
  MoveTo(State::InTransaction);
}

Pager::Outcome Pager::End(bool ok, const LastPieces* last) {
  assert(depth > 0);
  if (!ok && state != State::Failed) MoveTo(State::Failed);
  if (depth > 1) {
    --depth;
    return Outcome::Joined;
  }
  // The outermost bracket: the depth drops once the transaction is settled either way.
  Outcome outcome = Outcome::Committed;
  if (state == State::Failed) {
    Discard();
    outcome = Outcome::Discarded;
  } else if (!pending.Unchanged() || state == State::WrittenEarly || (last && last->Count() > 0)) {
    // Something to write (else nothing to write and nothing to flush), unless the file was
    // closed under the transaction.
    if (!file) {
      Discard();
      outcome = Outcome::Discarded;
    } else if (!Commit(last)) {
      outcome = Outcome::Discarded;
    }
  }
  depth = 0;
  MoveTo(AtRest());
  return outcome;
}

void Pager::Discard() {
  ++generation;
  PutBackFromJournal();
  pending.Clear();
}

bool Pager::TidyRetiredJournal(const std::string& journalPath) {
  if (!retiredJournalLeft || journal.Published()) return true;
  bool held = false;
  platform::SystemError reason;
  if (!rollback_journal::RemoveJournal(env, journalPath, false, WaitForHeldFiles(), held, reason)) {
    Note(held ? rollback_journal::HeldJournalText : "cannot remove the journal", journalPath,
         reason);
    return false;
  }
  retiredJournalLeft = false;
  return true;
}

bool Pager::SaveOriginals(const std::string& journalPath,
                          const std::vector<rollback_journal::Extent>& extents) {
  if (!TidyRetiredJournal(journalPath)) return false;
  file->ReadAside(true);
  const bool saved = journal.Save(env, journalPath, *file, pending.OriginalSize(), extents);
  file->ReadAside(false);
  if (saved) return true;
  Note("cannot write the journal", journalPath, journal.LastError());
  return false;
}

bool Pager::ApplyPending() {
  bool applied = pending.CutSize() >= pending.BaseSize() || file->SetEnd(pending.CutSize());
  // The bytes between two runs are read as the pending writes see them: the file's own, zeros
  // where it grows. Earlier runs lie before them, so what the file holds there is still its own.
  applied =
      applied && WriteJoined(*file, pending.Runs(), [this](uint32_t at, uint8_t* out, uint32_t n) {
        return pending.Read(*file, at, out, n);
      });
  uint32_t size = 0;
  return applied && file->GetSize(size) && (size == pending.Size() || file->SetEnd(pending.Size()));
}

bool Pager::ApplyLast(const LastPieces& last) {
  // A batch at a time, joined as the pending writes are: the gaps come from the file, which
  // holds everything else of the transaction by now.
  constexpr uint64_t Batch = 256;
  const uint32_t length = last.Length();
  std::vector<uint8_t> bytes(static_cast<size_t>(std::min<uint64_t>(last.Count(), Batch)) * length);
  std::vector<PendingWrites::Run> runs;
  for (uint64_t first = 0; first < last.Count(); first += Batch) {
    const uint64_t end = std::min<uint64_t>(last.Count(), first + Batch);
    runs.clear();
    for (uint64_t k = first; k < end; ++k) {
      uint8_t* at = bytes.data() + (k - first) * length;
      last.Encode(k, at);
      runs.push_back(PendingWrites::Run{last.OffsetOf(k), at, length});
    }
    if (!WriteJoined(*file, runs, [this](uint32_t at, uint8_t* out, uint32_t n) {
          return file->ReadAt(at, out, n);
        })) {
      return false;
    }
  }
  return true;
}

bool Pager::WriteEarly() {
  const std::string journalPath = rollback_journal::PathFor(path);
  // Whole pages: once written, a page's other bytes in the file are no longer its originals.
  if (!SaveOriginals(journalPath,
                     savedPages.Widen(pending.OverwrittenSpans(), pending.OriginalSize())) ||
      !ApplyPending()) {
    return false;
  }
  pending.Settle();
  MoveTo(State::WrittenEarly);
  return true;
}

bool Pager::Commit(const LastPieces* last) {
  const std::string journalPath = rollback_journal::PathFor(path);
  std::vector<PendingWrites::Span> overwritten = pending.OverwrittenSpans();
  if (last) overwritten = WithPieces(overwritten, *last, pending.OriginalSize());
  if (!SaveOriginals(journalPath, savedPages.Unsaved(overwritten))) {
    // Nothing has touched the store unless pages were written early, which GiveUp puts back.
    // The file is given up as after any I/O failure, so that the caller sees that something
    // went wrong.
    GiveUp();
    Discard();
    return false;
  }
  bool applied = ApplyPending() && (!last || ApplyLast(*last)) && file->Flush();

  // The commit point: one flushed write through the journal's own handle. Once the journal is
  // retired the change stands, whatever happens to the journal's name after; before, a valid
  // journal on disk puts the store back.
  if (applied && !rollback_journal::Retire(journal.File())) {
    Note("cannot write the journal", journalPath, journal.File().LastError());
    // Whether the retiring reached the disk cannot be told: the journal gets its header back, so
    // that it can put the store back and the store reads as before either way.
    journal.File().WriteAt(0, journal.Header(), rollback_journal::JournalHeaderSize);
    applied = false;
  }
  if (!applied) {
    // Put the store back now from the journal, which is still whole. If that fails too, the
    // journal stays for the next open to decide; the change is reported as not made.
    GiveUp();
    Discard();
    return false;
  }
  // Tidying only: a retired journal left behind is removed later, by this run or the next open.
  journal.Close();
  savedPages.Clear();
  if (!env.DiscardFile(journalPath)) retiredJournalLeft = true;
  pending.Clear();
  return true;
}

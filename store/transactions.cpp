// Transactions: every change to the store file is held back as pending writes and reaches the
// file only at commit, behind a rollback journal. The order of a commit:
//   1. the original bytes of every part about to be overwritten, and the old size, are published
//      as the journal (written and flushed under a temporary name, then given its name);
//   2. the pending writes and the new size are applied to the store, which is flushed once;
//   3. the journal is removed, durably. That removal is the moment the change takes effect.
// A crash before 3 leaves the journal, and the next open puts the original bytes back.
#include "store/record_store.h"
#include "store/rollback_journal.h"

bool RecordStore::ReadFile(uint32_t offset, uint8_t* data, uint32_t n) {
  if (!file) return false;
  // Nothing asked, nothing missing: a record of length 0 reads wherever its offset points.
  if (n == 0) return true;
  if (transactionDepth > 0 && !transactionFailed) return pending.Read(*file, offset, data, n);
  return n == 0 || file->ReadAt(offset, data, n);
}

bool RecordStore::WriteFile(uint32_t offset, const uint8_t* data, uint32_t n) {
  // Changes are made only inside a live transaction; offsets are 32-bit, so is the file.
  if (!file || transactionDepth == 0 || transactionFailed ||
      static_cast<uint64_t>(offset) + n > 0xFFFFFFFFu) {
    return false;
  }
  if (!pending.Write(*file, offset, data, n)) {
    CloseFile();
    return false;
  }
  return true;
}

bool RecordStore::FileSize(uint32_t& size) {
  if (!file) return false;
  if (transactionDepth > 0 && !transactionFailed) {
    size = pending.Size();
    return true;
  }
  return file->GetSize(size);
}

bool RecordStore::SetFileSize(uint32_t size) {
  if (!file || transactionDepth == 0 || transactionFailed) return false;
  pending.SetSize(size);
  return true;
}

bool RecordStore::FlushFile() { return file && transactionDepth > 0 && !transactionFailed; }

void RecordStore::BeginChange() {
  if (transactionDepth++ > 0) return;
  transactionFailed = false;
  deletesAtBegin = deletesSinceCompact;
  uint32_t size = 0;
  if (!file || !file->GetSize(size)) {
    transactionFailed = true;
    return;
  }
  pending.Begin(size);
}

int RecordStore::EndChange(bool ok) {
  if (!ok) transactionFailed = true;
  if (--transactionDepth > 0) return ok ? 1 : 0;
  if (transactionFailed) {
    DiscardPending();
    return 0;
  }
  if (pending.Unchanged()) return 1;  // nothing to write, nothing to flush
  return CommitPending();
}

void RecordStore::DiscardPending() {
  pending.Clear();
  transactionFailed = false;
  deletesSinceCompact = deletesAtBegin;
  // The cache may hold a block as the discarded writes changed it: read it again from the file.
  loadedBlockOffset = 0;
  if (file) {
    Rewind();
    MarkIndexStale();
  }
}

int RecordStore::CommitPending() {
  const std::string journalPath = rollback_journal::PathFor(path);
  const uint32_t originalSize = pending.OriginalSize();

  std::vector<rollback_journal::Extent> spans;
  for (const PendingWrites::Span& span : pending.OverwrittenSpans()) {
    spans.push_back(rollback_journal::Extent{span.begin, span.end - span.begin});
  }
  platform::OpenError error = platform::OpenError::None;
  if (!rollback_journal::Publish(env, journalPath, *file, originalSize, spans, error)) {
    // Nothing has touched the store: the change simply did not happen. The file is given up as
    // after any I/O failure, so that the caller sees that something went wrong.
    CloseFile();
    DiscardPending();
    return 0;
  }

  bool applied = pending.CutSize() >= originalSize || file->SetEnd(pending.CutSize());
  for (const PendingWrites::Run& run : pending.Runs()) {
    applied = applied && file->WriteAt(run.offset, run.bytes, run.length);
  }
  uint32_t size = 0;
  applied = applied && file->GetSize(size) && (size == pending.Size() || file->SetEnd(pending.Size()));
  applied = applied && file->Flush();

  if (!applied || !env.RemoveFile(journalPath)) {
    // Put the store back now if possible; if not, the journal is still there and the next open
    // of the store does it. Either way the change is reported as not made.
    rollback_journal::Recover(env, path, *file);
    CloseFile();
    DiscardPending();
    return 0;
  }
  pending.Clear();
  return 1;
}

int RecordStore::BeginTransaction() {
  if (!Open()) return 0;
  Lock();
  BeginChange();
  return 1;
}

int RecordStore::CommitTransaction() {
  if (transactionDepth == 0) return 0;
  const int committed = EndChange(true);
  Unlock();
  Close();
  return committed;
}

void RecordStore::AbortTransaction() {
  if (transactionDepth == 0) return;
  EndChange(false);
  Unlock();
  Close();
}

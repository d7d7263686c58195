// The transaction bracket of the store's operations. The pager holds every change back and
// commits it behind its rollback journal (store/pager/pager.h has the order of a commit); the
// store keeps its own count of deletions and its cached block true to the outcome.
#include "store/record_store.h"

void RecordStore::BeginChange() {
  if (openCompactionHeld) {
    // The open's compaction is still pending: this bracket becomes the outermost one in its
    // place, and its commit carries both.
    openCompactionHeld = false;
    deletesAtBegin = deletesSinceCompact;
    return;
  }
  if (!pager.InTransaction()) deletesAtBegin = deletesSinceCompact;
  pager.Begin();
}

void RecordStore::CommitHeldCompaction() {
  if (!openCompactionHeld) return;
  openCompactionHeld = false;
  EndChange(true);
}

void RecordStore::DropHeldCompaction() {
  if (!openCompactionHeld) return;
  openCompactionHeld = false;
  EndChange(false);
}

int RecordStore::EndChange(bool ok) {
  // What the transaction changed of the blocks in memory reaches the commit now.
  const Pager::LastPieces* blocks = nullptr;
  const bool outermost = pager.EndsOutermost();
  if (ok && outermost && !index.ChangedBlocksForCommit(blocks)) ok = false;
  const Pager::Outcome outcome = pager.End(ok, blocks);
  if (outermost) index.CommitEnded(outcome == Pager::Outcome::Committed);
  switch (outcome) {
    case Pager::Outcome::Joined:
      return ok ? 1 : 0;
    case Pager::Outcome::Committed:
      return 1;
    case Pager::Outcome::Discarded:
      break;
  }
  deletesSinceCompact = deletesAtBegin;
  // The cache may hold a block as the discarded writes changed it: read it again from the file.
  loadedBlockOffset = 0;
  if (pager.IsOpen()) Rewind();
  return 0;
}

int RecordStore::BeginTransaction() {
  if (!Open()) return 0;
  Lock();
  BeginChange();
  return 1;
}

int RecordStore::CommitTransaction() {
  if (!pager.InTransaction() || openCompactionHeld) return 0;
  const int committed = EndChange(true);
  Unlock();
  Close();
  return committed;
}

void RecordStore::AbortTransaction() {
  if (!pager.InTransaction() || openCompactionHeld) return;
  EndChange(false);
  Unlock();
  Close();
}

// The transaction bracket of the store's operations. The pager holds every change back and
// commits it behind its rollback journal (store/pager/pager.h has the order of a commit); the
// store keeps its own count of deletions and its cached block true to the outcome.
#include "store/record_store.h"

void RecordStore::BeginChange() {
  if (!pager.InTransaction()) deletesAtBegin = deletesSinceCompact;
  pager.Begin();
}

int RecordStore::EndChange(bool ok) {
  switch (pager.End(ok)) {
    case Pager::Outcome::Joined: return ok ? 1 : 0;
    case Pager::Outcome::Committed: return 1;
    case Pager::Outcome::Discarded: break;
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
  if (!pager.InTransaction()) return 0;
  const int committed = EndChange(true);
  Unlock();
  Close();
  return committed;
}

void RecordStore::AbortTransaction() {
  if (!pager.InTransaction()) return;
  EndChange(false);
  Unlock();
  Close();
}

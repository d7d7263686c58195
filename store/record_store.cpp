// Making and destroying a store object: a store made to open at once is compacted right away.
#include "store/record_store.h"

RecordStore::RecordStore(const char* storePath, uint32_t headerOffset, uint32_t storeSignature,
                         uint32_t slotsPerBlock, uint32_t sizeLimit, bool openReadOnly,
                         bool openNow, platform::Env* fileSystem, Reads reads)
    : baseOffset(headerOffset),
      path(storePath ? storePath : ""),
      pager(fileSystem ? *fileSystem : platform::DefaultEnv(), path),
      lock(false),
      entriesPerBlock(slotsPerBlock),
      maxFileSize(sizeLimit),
      signature(storeSignature),
      readOnly(openReadOnly),
      env(fileSystem ? *fileSystem : platform::DefaultEnv()),
      index(pager) {
  pager.MapReads(reads == Reads::Mapped);
  if (openNow) {
    Open();
    if (readOnly) return;
    if (!IsOpen()) {
      // Compact opens by itself and does nothing when that fails as well.
      Compact();
      return;
    }
    // The compaction's transaction stays open when it changed something: the first change the
    // caller makes takes it over and commits both at once, so that a run pays for one commit.
    BeginChange();
    Compact();
    if (pager.HasPendingChanges() || index.HasUnwrittenBlocks()) {
      openCompactionHeld = true;
    } else {
      EndChange(true);
    }
  }
}

RecordStore::~RecordStore() {
  // A run that changed nothing else commits the compaction of its open now.
  CommitHeldCompaction();
  pager.Close();
}

// Making and destroying a store object: a store made to open at once is compacted right away.
#include "store/record_store.h"

RecordStore::RecordStore(const char* storePath, uint32_t headerOffset, uint32_t storeSignature,
                         uint32_t slotsPerBlock, uint32_t sizeLimit, bool openReadOnly,
                         bool openNow, platform::Env* fileSystem)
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
  if (openNow) {
    Open();
    // Compact opens by itself and does nothing when that fails as well.
    if (!readOnly) Compact();
  }
}

RecordStore::~RecordStore() {
  // Every write has been flushed already; closing is all that is left.
  pager.Close();
}

// The dry run: a writable store object compacts its file when it is made, so making one on a
// copy in a MemoryEnv is the whole compaction, exactly as the tool would run it.
#include "inspect/compaction_preview.h"

#include <memory>

#include "platform/memory_env.h"
#include "store/record_store.h"
#include "store/service_store.h"
#include "store/store_verifier.h"

CompactionPreview PreviewCompaction(const std::vector<uint8_t>& image) {
  CompactionPreview preview;
  platform::MemoryEnv env;
  env.SetContents(service_store::FileName, image);
  {
    std::unique_ptr<RecordStore> store(service_store::MakeStore(service_store::FileName, false, &env));
    // A compaction that met an unreadable block has closed the file; its result means nothing.
    preview.ran = store->IsOpen();
  }
  if (!preview.ran) return preview;
  const std::vector<uint8_t> after = env.Contents(service_store::FileName);
  preview.sizeAfter = after.size();
  preview.blocksAfter = VerifyStore(after.data(), after.size(), 0, service_store::Signature).blocks;
  return preview;
}

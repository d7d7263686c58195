// The dry run: a writable store object compacts its file when it is made, so making one on an
// overlay of the file is the whole compaction, exactly as the tool would run it. The overlay
// holds the blocks the compaction writes and the journal it publishes, never the whole file.
#include "inspect/compaction_preview.h"

#include <memory>

#include "inspect/store_file_verifier.h"
#include "platform/overlay_env.h"
#include "service/service_store.h"
#include "service/service_store_format.h"
#include "store/record_store.h"

CompactionPreview PreviewCompaction(platform::Env& env, const std::string& path) {
  CompactionPreview preview;
  platform::OpenError error = platform::OpenError::None;
  std::unique_ptr<platform::File> real =
      env.OpenExisting(path, platform::OpenMode::ReadOnly, error);
  platform::OverlayEnv dryRun;
  if (!real || !dryRun.Attach(service_store::FileName, std::move(real))) return preview;
  {
    std::unique_ptr<RecordStore> store(
        service_store::MakeStore(service_store::FileName, false, &dryRun));
    // A compaction that met an unreadable block has closed the file; its result means nothing.
    preview.ran = store->IsOpen();
  }
  if (!preview.ran) return preview;
  std::unique_ptr<platform::File> after =
      dryRun.OpenExisting(service_store::FileName, platform::OpenMode::ReadOnly, error);
  uint32_t sizeAfter = 0;
  StoreReport report;
  if (!after || !after->GetSize(sizeAfter) ||
      !VerifyStoreFile(*after, sizeAfter, 0, service_store::Signature, report)) {
    preview.ran = false;
    return preview;
  }
  preview.sizeAfter = sizeAfter;
  preview.blocksAfter = report.blocks;
  return preview;
}

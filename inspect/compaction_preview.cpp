// The dry run: a writable store object compacts its file when it is made, so making one on a
// copy in a MemoryEnv is the whole compaction, exactly as the tool would run it.
#include "inspect/compaction_preview.h"

#include "platform/memory_env.h"
#include "store/record_store.h"
#include "store/format/store_verifier.h"
#include "tool/main_store.h"

CompactionPreview PreviewCompaction(const std::vector<uint8_t>& image) {
  CompactionPreview preview;
  platform::MemoryEnv env;
  env.SetContents(tool_store::FileName, image);
  {
    RecordStore store(tool_store::FileName, 0, tool_store::Signature, tool_store::EntriesPerBlock,
                      tool_store::MaxFileSize, false, true, &env);
    // A compaction that met an unreadable block has closed the file; its result means nothing.
    preview.ran = store.IsOpen();
  }
  if (!preview.ran) return preview;
  const std::vector<uint8_t> after = env.Contents(tool_store::FileName);
  preview.sizeAfter = after.size();
  preview.blocksAfter = VerifyStore(after.data(), after.size(), 0, tool_store::Signature).blocks;
  return preview;
}

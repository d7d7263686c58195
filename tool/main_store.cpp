// mainStore and the making of the tool's stores.
#include "tool/main_store.h"

RecordStore* mainStore = nullptr;

namespace tool_store {

RecordStore* MakeStore(const std::string& path, bool readOnly, platform::Env* env) {
  return new RecordStore(path.c_str(), 0, Signature, EntriesPerBlock, MaxFileSize, readOnly,
                         true, env);
}

}  // namespace tool_store

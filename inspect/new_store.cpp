// Building a new store in memory and creating it whole.
#include "inspect/new_store.h"

#include <memory>

#include "inspect/exit_status.h"
#include "inspect/store_source.h"
#include "platform/memory_env.h"
#include "service/service_store_format.h"

// The caller's image is assigned only on success; on false it keeps what it held.
bool BuildStoreImage(uint32_t entriesPerBlock, const std::function<bool(RecordStore&)>& fill,
                     std::vector<uint8_t>& image) {
  platform::MemoryEnv memory;
  {
    RecordStore store(service_store::FileName, 0, service_store::Signature, entriesPerBlock,
                      service_store::MaxFileSize, false, true, &memory);
    // The order matters: fill is not called on a store that failed to open.
    if (!store.IsOpen() || !fill(store)) return false;
  }
  // Read after the inner scope has ended, so the store is already destroyed and can write nothing
  // more behind the copy.
  image = memory.Contents(service_store::FileName);
  return true;
}

int CreateNewStore(platform::Env& env, const std::string& path, const std::vector<uint8_t>& image,
                   const char* command, Output& err) {
  platform::OpenError error = platform::OpenError::None;
  std::unique_ptr<platform::File> file =
      env.CreateNew(path, image.data(), static_cast<uint32_t>(image.size()), error);
  if (!file) {
    // Only the message tells the two failures apart; the status is the same. With command "load",
    // a taken name reads "exists already; load makes only a new store".
    PrintError(err,
               path + (error == platform::OpenError::Exists
                           ? std::string(": exists already; ") + command + " makes only a new store"
                           : std::string(": cannot be created")));
    return exit_status::FileUnusable;
  }
  return exit_status::Ok;
}

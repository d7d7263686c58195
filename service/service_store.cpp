// The making of a store of service entries.
#include "service/service_store.h"

namespace service_store {

RecordStore* MakeStore(const std::string& path, bool readOnly, platform::Env* env,
                       RecordStore::Reads reads) {
  return new RecordStore(path.c_str(), 0, Signature, EntriesPerBlock, MaxFileSize, readOnly, true,
                         env, reads);
}

}  // namespace service_store

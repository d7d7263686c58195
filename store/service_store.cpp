// The making of a store of service entries.
#include "store/service_store.h"

namespace service_store {

RecordStore* MakeStore(const std::string& path, bool readOnly, platform::Env* env) {
  return new RecordStore(path.c_str(), 0, Signature, EntriesPerBlock, MaxFileSize, readOnly, true,
                         env);
}

}  // namespace service_store

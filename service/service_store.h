// Opening a store of service entries with the fixed values of service_store_format.h.
#pragma once

#include <string>

#include "platform/env.h"
#include "service/service_store_format.h"
#include "store/record_store.h"

namespace service_store {

// A store of service entries on path, opened (or created) at once; compacted when writable.
RecordStore* MakeStore(const std::string& path, bool readOnly, platform::Env* env,
                       RecordStore::Reads reads = RecordStore::Reads::Mapped);

}  // namespace service_store

// The tool's stores: the fixed values every store of the tool is made with, and mainStore, the
// store of "svcmgr.ini" that the commands work on while it exists.
#pragma once

#include <cstdint>
#include <string>

#include "platform/env.h"
#include "store/record_store.h"

namespace tool_store {

constexpr const char* FileName = "svcmgr.ini";
constexpr uint32_t Signature = 0x644C7850u;  // "PxLd"
constexpr uint32_t EntriesPerBlock = 20;
constexpr uint32_t MaxFileSize = 0xFFFFFFFFu;

// A store of the tool on path, opened (or created) at once; compacted when writable.
RecordStore* MakeStore(const std::string& path, bool readOnly, platform::Env* env);

}  // namespace tool_store

extern RecordStore* mainStore;

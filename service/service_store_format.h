// The fixed values every store of service entries is made with: its file name, its signature,
// the entries per index block and the largest file size. The tool and its companion both make
// and read their stores with these.
#pragma once

#include <cstdint>

namespace service_store {

constexpr const char* FileName = "svcmgr.ini";
constexpr uint32_t Signature = 0x644C7850u;  // "PxLd"
constexpr uint32_t EntriesPerBlock = 20;
constexpr uint32_t MaxFileSize = 0xFFFFFFFFu;

}  // namespace service_store

// Mapping a Win32 file into memory for reading. Internal to the platform layer.
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>

#include "platform/file.h"

namespace platform {

// The first size bytes of the open file handle mapped read-only, or null when the system cannot
// map them.
std::unique_ptr<MappedBytes> MapHandleForReading(HANDLE handle, uint32_t size);

}  // namespace platform

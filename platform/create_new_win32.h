// Creating a file with its contents atomically on Windows. Internal to the platform layer; the
// Win32 Env's CreateNew.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/file.h"

namespace platform {

// Env::CreateNew on Windows: the file is created under a temporary name in path's directory
// with share mode 0, written, flushed, and renamed to path through its own handle without
// replacing anything, so the file is held from its first byte to the caller's last. On any
// failure the file is deleted through the same handle before it is closed.
std::unique_ptr<File> CreateNewWin32(const std::string& path, const uint8_t* contents,
                                     uint32_t size, OpenError& error);

}  // namespace platform

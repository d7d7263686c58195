// Creating a file with its contents atomically on POSIX. Internal to the platform layer; the
// POSIX Env's CreateNew.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/env.h"
#include "platform/file.h"

namespace platform {

// Env::CreateNew on POSIX: the file is written and fsynced under a temporary name in path's
// directory, published under path by link() (which never replaces anything), and the temporary
// name removed; the directory is synced before this returns. The lock taken on the temporary
// file stays on it under its new name, so the file is never unheld.
std::unique_ptr<File> CreateNewPosix(const std::string& path, const uint8_t* contents,
                                     uint32_t size, OpenError& error);
// The same, with the contents written as fill makes them, a piece at a time.
std::unique_ptr<File> CreateNewPosixFilled(const std::string& path, uint32_t size,
                                           const Env::ContentsFiller& fill, OpenError& error);

}  // namespace platform

// The POSIX File: a descriptor that env_posix.cpp has opened and locked. Internal to the platform
// layer.
#pragma once

#include <memory>
#include <string>

#include "platform/file.h"

namespace platform {

// Takes over fd (closing it, and so releasing its lock, when destroyed). When syncDirectory is
// not empty, the first successful Flush also syncs that directory, so that the entry of a newly
// created file is as durable as its contents.
std::unique_ptr<File> MakePosixFile(int fd, OpenMode mode, std::string syncDirectory);

}  // namespace platform

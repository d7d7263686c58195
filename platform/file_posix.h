// The POSIX File: a descriptor that holds its file with a flock lock, the POSIX form of a share
// mode. Internal to the platform layer.
#pragma once

#include <memory>

#include "platform/file.h"

namespace platform {

// Takes over fd, an open descriptor of a regular file, and takes mode's share mode on it: a
// flock lock, shared for ReadOnly, exclusive for ReadWrite, without waiting. Null when the lock
// is refused or fails, with fd closed and the reason in error: HeldHere when another open of
// this process holds the file, Busy when another process does (the system's reason noted for
// Env::LastError). The File closes fd, and so gives
// up the lock, when destroyed.
std::unique_ptr<File> HoldPosixFile(int fd, OpenMode mode, OpenError& error);

// The descriptor of a File that HoldPosixFile gave.
int DescriptorOf(File& file);

}  // namespace platform

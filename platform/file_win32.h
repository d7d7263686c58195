// The Win32 File: a handle opened with the store's share mode, recorded in the held-file
// registry while it is open. Internal to the platform layer.
#pragma once

#include <windows.h>

#include <memory>
#include <string>

#include "platform/file.h"

namespace platform {

// Opens path (UTF-8, any length) with CreateFileW(access, share, disposition) and gives it as a
// File of mode, which closes the handle (and so ends its share mode) when destroyed. Only a disk
// file is given; a device such as NUL or CON is refused (Other). A sharing violation is HeldHere
// when another open of this process holds the file, Busy when another process does.
std::unique_ptr<File> OpenWin32File(const std::string& path, DWORD access, DWORD share,
                                    DWORD disposition, OpenMode mode, OpenError& error);

// The handle of a File that OpenWin32File gave.
HANDLE HandleOf(File& file);

}  // namespace platform

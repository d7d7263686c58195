// The Win32 File: a handle that env_win32.cpp has opened with the store's share mode. Internal
// to the platform layer.
#pragma once

#include <windows.h>

#include <memory>

#include "platform/file.h"

namespace platform {

// Takes over handle, closing it (and so ending its share mode) when destroyed.
std::unique_ptr<File> MakeWin32File(HANDLE handle, OpenMode mode);

}  // namespace platform

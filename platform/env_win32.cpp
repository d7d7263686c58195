// The Win32 Env: CreateFileA with the store's access rights and share modes, and GetTickCount.
#include <windows.h>

#include "platform/env.h"
#include "platform/file_win32.h"

namespace platform {
namespace {

OpenError ErrorFromLastError() {
  switch (GetLastError()) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      return OpenError::NotFound;
    case ERROR_SHARING_VIOLATION:
      return OpenError::Busy;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return OpenError::Exists;
    default:
      return OpenError::Other;
  }
}

std::unique_ptr<File> Open(const std::string& path, DWORD access, DWORD share, DWORD disposition,
                           OpenMode mode, OpenError& error) {
  HANDLE handle = CreateFileA(path.c_str(), access, share, nullptr, disposition,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_RANDOM_ACCESS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    error = ErrorFromLastError();
    return nullptr;
  }
  // Only a disk file is a store: names like NUL or CON open as devices and are refused.
  if (GetFileType(handle) != FILE_TYPE_DISK) {
    CloseHandle(handle);
    error = OpenError::Other;
    return nullptr;
  }
  error = OpenError::None;
  return MakeWin32File(handle, mode);
}

class Win32Env : public Env {
 public:
  std::unique_ptr<File> OpenExisting(const std::string& path, OpenMode mode,
                                     OpenError& error) override {
    if (mode == OpenMode::ReadWrite) {
      return Open(path, GENERIC_READ | GENERIC_WRITE, 0, OPEN_EXISTING, mode, error);
    }
    return Open(path, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, mode, error);
  }

  // CREATE_NEW, never CREATE_ALWAYS: an existing file is not truncated but reported.
  std::unique_ptr<File> CreateNew(const std::string& path, OpenError& error) override {
    return Open(path, GENERIC_READ | GENERIC_WRITE, 0, CREATE_NEW, OpenMode::ReadWrite, error);
  }

  uint32_t Tick() override { return GetTickCount(); }
};

}  // namespace

Env& DefaultEnv() {
  static Win32Env env;
  return env;
}

}  // namespace platform

// The Win32 Env: CreateFileA with the store's access rights and share modes, DeleteFileA, Sleep
// and GetTickCount.
#include <windows.h>

#include "platform/create_new_win32.h"
#include "platform/env.h"
#include "platform/env_error.h"
#include "platform/file_win32.h"

namespace platform {
namespace {

class Win32Env : public Env {
 public:
  std::unique_ptr<File> OpenExisting(const std::string& path, OpenMode mode,
                                     OpenError& error) override {
    if (mode == OpenMode::ReadWrite) {
      return OpenWin32File(path, GENERIC_READ | GENERIC_WRITE, 0, OPEN_EXISTING, mode, error);
    }
    return OpenWin32File(path, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, mode, error);
  }

  std::unique_ptr<File> CreateNew(const std::string& path, const uint8_t* contents,
                                  uint32_t size, OpenError& error) override {
    return CreateNewWin32(path, contents, size, error);
  }

  // DeleteFileA refuses a file that any opener holds (none of our opens share deletion), and a
  // directory. NTFS journals the removal of the name.
  bool RemoveFile(const std::string& path) override {
    NoteEnvError(SystemError{});
    if (DeleteFileA(path.c_str())) return true;
    DWORD code = GetLastError();
    if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) return true;
    NoteEnvError(SystemError{code});
    return false;
  }

  SystemError LastError() const override { return LastEnvError(); }

  uint32_t Tick() override { return GetTickCount(); }

  void SleepMilliseconds(uint32_t ms) override { Sleep(ms); }
};

}  // namespace

Env& DefaultEnv() {
  static Win32Env env;
  return env;
}

}  // namespace platform

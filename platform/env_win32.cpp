// The Win32 Env: CreateFileW with the store's access rights and share modes, DeleteFileW, Sleep
// and GetTickCount, and the final path of an open handle. Paths are UTF-8 (wide_text_win32.h).
#include <windows.h>

#include <string>
#include <vector>

#include "platform/create_new_win32.h"
#include "platform/env.h"
#include "platform/env_error.h"
#include "platform/file_win32.h"
#include "platform/temporary_names.h"
#include "platform/wide_text_win32.h"

namespace platform {
namespace {

// The final path of the file under handle (links and junctions followed), as UTF-8 without the
// "\\?\" prefix that the answer has (WideFilePath puts it back where a call needs it), or
// fallback when it cannot be had.
std::string FinalPathOf(HANDLE handle, const std::string& fallback) {
  const DWORD flags = FILE_NAME_NORMALIZED | VOLUME_NAME_DOS;
  DWORD needed = GetFinalPathNameByHandleW(handle, nullptr, 0, flags);
  if (needed == 0) return fallback;
  std::wstring wide(needed, L'\0');
  DWORD written = GetFinalPathNameByHandleW(handle, &wide[0], needed, flags);
  if (written == 0 || written >= needed) return fallback;
  wide.resize(written);
  const std::wstring share = L"\\\\?\\UNC\\";
  const std::wstring local = L"\\\\?\\";
  if (wide.compare(0, share.size(), share) == 0) {
    wide = L"\\\\" + wide.substr(share.size());
  } else if (wide.compare(0, local.size(), local) == 0) {
    wide = wide.substr(local.size());
  }
  if (wide.empty()) return fallback;
  return WideToUtf8(wide);
}

// Whether the process id is known to be gone: OpenProcess says ERROR_INVALID_PARAMETER only for
// an id that no process has (ERROR_ACCESS_DENIED is a live process this one may not open).
bool ProcessGone(uint32_t id) {
  HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, id);
  if (process) {
    CloseHandle(process);
    return false;
  }
  return GetLastError() == ERROR_INVALID_PARAMETER;
}

// Whether a temporary name of process id was left by a process that has ended. This process's
// own id counts as one: Windows gives a new process the id of one that ended before it, and
// while it tidies, its own creates are done. A create still under way holds its file without
// sharing, and DeleteFileW refuses it.
bool LeftByEndedProcess(uint32_t id) { return id == GetCurrentProcessId() || ProcessGone(id); }

class Win32Env : public Env {
 public:
  std::unique_ptr<File> OpenExisting(const std::string& path, OpenMode mode,
                                     OpenError& error) override {
    if (mode == OpenMode::ReadWrite) {
      return OpenWin32File(path, GENERIC_READ | GENERIC_WRITE, 0, OPEN_EXISTING, mode, error);
    }
    return OpenWin32File(path, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, mode, error);
  }

  std::unique_ptr<File> CreateNew(const std::string& path, const uint8_t* contents, uint32_t size,
                                  OpenError& error) override {
    return CreateNewWin32(path, contents, size, error);
  }

  // DeleteFileW refuses a file that any opener holds (none of our opens share deletion), and a
  // directory. NTFS journals the removal of the name.
  bool RemoveFile(const std::string& path) override {
    NoteEnvError(SystemError{});
    std::wstring wide;
    if (!WideFilePath(path, wide)) {
      NoteEnvError(SystemError{ERROR_INVALID_NAME});
      return false;
    }
    if (DeleteFileW(wide.c_str())) return true;
    DWORD code = GetLastError();
    if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) return true;
    NoteEnvError(SystemError{code});
    return false;
  }

  SystemError LastError() const override { return LastEnvError(); }
  // FindFirstFileW matches short names too and its wildcards loosely, so every name it gives is
  // checked again whole. The listing is read whole first and changed after. DeleteFileW refuses
  // a file that anyone holds, as a create in progress does from its first byte.
  void RemoveAbandonedTemporaries(const std::vector<std::string>& paths) override {
    for (const std::string& path : paths) RemoveAbandonedTemporariesOf(path);
  }

  // Through the open handle, so the answer is the file this open holds, whatever its name leads
  // to by now.
  std::string FinalPath(const std::string& path, File& opened) override {
    return FinalPathOf(HandleOf(opened), path);
  }

  uint32_t Tick() override { return GetTickCount(); }

  void SleepMilliseconds(uint32_t ms) override { Sleep(ms); }

 private:
  // One path's temporaries: FindFirstFileW is given a pattern of that path's own.
  void RemoveAbandonedTemporariesOf(const std::string& path) {
    const size_t cut = path.find_last_of("\\/:");
    const std::string directory = cut == std::string::npos ? "" : path.substr(0, cut + 1);
    const std::string base = cut == std::string::npos ? path : path.substr(cut + 1);
    std::wstring pattern;
    if (!WideFilePath(directory + base + ".new-*", pattern)) return;
    WIN32_FIND_DATAW found;
    HANDLE listing = FindFirstFileW(pattern.c_str(), &found);
    if (listing == INVALID_HANDLE_VALUE) return;
    std::vector<std::string> abandoned;
    do {
      uint32_t owner = 0;
      const DWORD skipped =
          FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE;
      const std::string name = WideToUtf8(found.cFileName);
      if ((found.dwFileAttributes & skipped) == 0 && IsTemporaryNameOf(base, name, owner) &&
          LeftByEndedProcess(owner)) {
        abandoned.push_back(directory + name);
      }
    } while (FindNextFileW(listing, &found));
    FindClose(listing);
    for (const std::string& file : abandoned) RemoveFile(file);
  }
};

}  // namespace

Env& DefaultEnv() {
  static Win32Env env;
  return env;
}

}  // namespace platform

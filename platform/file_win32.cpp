// The Win32 File: SetFilePointer then ReadFile/WriteFile until the whole count has moved,
// FlushFileBuffers, GetFileSize and SetEndOfFile; and opening it (CreateFileW, so that every
// name Windows allows opens, at any length) so that a sharing violation says who holds the file.
#include "platform/file_win32.h"

#include <cstdint>

#include "platform/env_error.h"
#include "platform/held_files.h"
#include "platform/mapped_file_win32.h"
#include "platform/wide_text_win32.h"

namespace platform {
namespace {

class Win32File : public File {
 public:
  Win32File(HANDLE handle, OpenMode mode, const FileIdentity& identity)
      : handle_(handle), mode_(mode), identity_(identity) {}

  // Closing ends the share mode; the registry forgets it in the same step.
  ~Win32File() override {
    HeldFiles held;
    CloseHandle(handle_);
    held.Release(identity_);
  }

  HANDLE handle() const { return handle_; }

  bool ReadAt(uint32_t offset, uint8_t* data, uint32_t count) override {
    lastError_ = SystemError{};
    if (!Seek(offset)) return Failed();
    uint32_t done = 0;
    while (done < count) {
      DWORD got = 0;
      if (!ReadFile(handle_, data + done, count - done, &got, nullptr)) return Failed();
      if (got == 0) return false;  // the end of the file before count bytes: no system reason
      done += got;
    }
    return true;
  }

  bool WriteAt(uint32_t offset, const uint8_t* data, uint32_t count) override {
    lastError_ = SystemError{};
    if (mode_ != OpenMode::ReadWrite || uint64_t(offset) + count > 0xFFFFFFFFu) return false;
    if (!Seek(offset)) return Failed();
    uint32_t done = 0;
    while (done < count) {
      DWORD put = 0;
      if (!WriteFile(handle_, data + done, count - done, &put, nullptr)) return Failed();
      if (put == 0) return false;
      done += put;
    }
    return true;
  }

  bool Flush() override {
    lastError_ = SystemError{};
    if (mode_ != OpenMode::ReadWrite) return false;
    return FlushFileBuffers(handle_) != 0 || Failed();
  }

  bool GetSize(uint32_t& size) override {
    lastError_ = SystemError{};
    DWORD high = 0;
    SetLastError(NO_ERROR);
    DWORD low = GetFileSize(handle_, &high);
    if (low == INVALID_FILE_SIZE && GetLastError() != NO_ERROR) return Failed();
    if (high != 0) {
      lastError_ = SystemError{ERROR_FILE_TOO_LARGE};
      return false;
    }
    size = low;
    return true;
  }

  bool SetEnd(uint32_t size) override {
    lastError_ = SystemError{};
    if (mode_ != OpenMode::ReadWrite) return false;
    return (Seek(size) && SetEndOfFile(handle_) != 0) || Failed();
  }

  std::unique_ptr<MappedBytes> MapForReading(uint32_t size) override {
    return MapHandleForReading(handle_, size);
  }

  SystemError LastError() const override { return lastError_; }

 private:
  // Keeps the reason of the system call that has just failed; always false.
  bool Failed() {
    lastError_ = CurrentSystemError();
    return false;
  }

  // Positions at offset as an unsigned 32-bit value: with a high word of 0, offsets of 2 GiB and
  // more are not taken for negative ones. 0xFFFFFFFF is also the failure value, hence the
  // error check.
  bool Seek(uint32_t offset) {
    LONG high = 0;
    SetLastError(NO_ERROR);
    DWORD result = SetFilePointer(handle_, static_cast<LONG>(offset), &high, FILE_BEGIN);
    return result != INVALID_SET_FILE_POINTER || GetLastError() == NO_ERROR;
  }

  HANDLE handle_;
  OpenMode mode_;
  FileIdentity identity_;
  SystemError lastError_;
};

bool IdentityOf(HANDLE handle, FileIdentity& identity) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(handle, &info)) return false;
  identity.volume = info.dwVolumeSerialNumber;
  identity.index = (uint64_t(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  return true;
}

// Who holds the file at path that refused an open. An open that asks for no access at all is
// not subject to share modes, and is enough to learn which file the path names.
OpenError HolderOf(const std::wstring& path, const HeldFiles& held) {
  const DWORD shareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  HANDLE probe = CreateFileW(path.c_str(), 0, shareAll, nullptr, OPEN_EXISTING, 0, nullptr);
  if (probe == INVALID_HANDLE_VALUE) return OpenError::Busy;
  FileIdentity identity;
  bool known = IdentityOf(probe, identity);
  CloseHandle(probe);
  return known && held.Contains(identity) ? OpenError::HeldHere : OpenError::Busy;
}

OpenError ErrorFromOpen(DWORD code, const std::wstring& path, const HeldFiles& held) {
  switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      return OpenError::NotFound;
    case ERROR_SHARING_VIOLATION:
      return HolderOf(path, held);
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return OpenError::Exists;
    default:
      return OpenError::Other;
  }
}

}  // namespace

std::unique_ptr<File> OpenWin32File(const std::string& path, DWORD access, DWORD share,
                                    DWORD disposition, OpenMode mode, OpenError& error) {
  // The open and its record are one step for the other threads of this process.
  HeldFiles held;
  NoteEnvError(SystemError{});
  std::wstring widePath;
  if (!WideFilePath(path, widePath)) {
    // An empty name names no file, as CreateFileW and open(2) say of it; any other name that
    // has no wide form is no valid name.
    const bool empty = path.empty();
    NoteEnvError(
        SystemError{static_cast<uint32_t>(empty ? ERROR_PATH_NOT_FOUND : ERROR_INVALID_NAME)});
    error = empty ? OpenError::NotFound : OpenError::Other;
    return nullptr;
  }
  HANDLE handle = CreateFileW(widePath.c_str(), access, share, nullptr, disposition,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_RANDOM_ACCESS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD code = GetLastError();
    NoteEnvError(SystemError{code});
    error = ErrorFromOpen(code, widePath, held);
    return nullptr;
  }
  // Only a disk file is a store: names like NUL or CON open as devices and are refused.
  FileIdentity identity;
  if (GetFileType(handle) != FILE_TYPE_DISK) {
    NoteEnvError(SystemError{ERROR_NOT_SUPPORTED});
    CloseHandle(handle);
    error = OpenError::Other;
    return nullptr;
  }
  if (!IdentityOf(handle, identity)) {
    NoteEnvError(CurrentSystemError());
    CloseHandle(handle);
    error = OpenError::Other;
    return nullptr;
  }
  held.Add(identity);
  error = OpenError::None;
  return std::unique_ptr<File>(new Win32File(handle, mode, identity));
}

HANDLE HandleOf(File& file) { return static_cast<Win32File&>(file).handle(); }

}  // namespace platform

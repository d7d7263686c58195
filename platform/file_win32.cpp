// The Win32 File: SetFilePointer then ReadFile/WriteFile until the whole count has moved,
// FlushFileBuffers, GetFileSize and SetEndOfFile.
#include "platform/file_win32.h"

#include <cstdint>

namespace platform {
namespace {

class Win32File : public File {
 public:
  Win32File(HANDLE handle, OpenMode mode) : handle_(handle), mode_(mode) {}
  ~Win32File() override { CloseHandle(handle_); }

  bool ReadAt(uint32_t offset, uint8_t* data, uint32_t count) override {
    if (!Seek(offset)) return false;
    uint32_t done = 0;
    while (done < count) {
      DWORD got = 0;
      if (!ReadFile(handle_, data + done, count - done, &got, nullptr)) return false;
      if (got == 0) return false;  // the end of the file before count bytes
      done += got;
    }
    return true;
  }

  bool WriteAt(uint32_t offset, const uint8_t* data, uint32_t count) override {
    if (mode_ != OpenMode::ReadWrite || uint64_t(offset) + count > 0xFFFFFFFFu) return false;
    if (!Seek(offset)) return false;
    uint32_t done = 0;
    while (done < count) {
      DWORD put = 0;
      if (!WriteFile(handle_, data + done, count - done, &put, nullptr) || put == 0) {
        return false;
      }
      done += put;
    }
    return true;
  }

  bool Flush() override {
    return mode_ == OpenMode::ReadWrite && FlushFileBuffers(handle_) != 0;
  }

  bool GetSize(uint32_t& size) override {
    DWORD high = 0;
    SetLastError(NO_ERROR);
    DWORD low = GetFileSize(handle_, &high);
    if ((low == INVALID_FILE_SIZE && GetLastError() != NO_ERROR) || high != 0) return false;
    size = low;
    return true;
  }

  bool SetEnd(uint32_t size) override {
    return mode_ == OpenMode::ReadWrite && Seek(size) && SetEndOfFile(handle_) != 0;
  }

 private:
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
};

}  // namespace

std::unique_ptr<File> MakeWin32File(HANDLE handle, OpenMode mode) {
  return std::unique_ptr<File>(new Win32File(handle, mode));
}

}  // namespace platform

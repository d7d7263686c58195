// A read-only view of a file. Views and the file's reads share the system's cache, so looking at
// a large store costs no copy of it. While the view exists the file cannot be cut; the caller
// drops it before any write or cut.
#include "platform/mapped_file_win32.h"

namespace platform {
namespace {

class Win32MappedBytes : public MappedBytes {
 public:
  explicit Win32MappedBytes(const void* view) : view_(view) {}
  ~Win32MappedBytes() override { UnmapViewOfFile(view_); }
  const uint8_t* Data() const override { return static_cast<const uint8_t*>(view_); }

 private:
  const void* view_;
};

}  // namespace

std::unique_ptr<MappedBytes> MapHandleForReading(HANDLE handle, uint32_t size) {
  if (size == 0) return nullptr;
  HANDLE mapping = CreateFileMappingW(handle, nullptr, PAGE_READONLY, 0, size, nullptr);
  if (mapping == nullptr) return nullptr;
  const void* view = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, size);
  // The view keeps the mapping object alive on its own.
  CloseHandle(mapping);
  if (view == nullptr) return nullptr;
  return std::unique_ptr<MappedBytes>(new Win32MappedBytes(view));
}

}  // namespace platform

// The in-memory copy of a store file.
#include "store/cached_file.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

// Larger files are read block by block from the disk; 64 MiB holds some 300,000 entries.
constexpr uint32_t MaxCachedSize = 64u << 20;

}  // namespace

// Null comes back when the size or the content can't be read; a file over the limit, or one whose
// copy finds no memory, comes back unwrapped.
std::unique_ptr<platform::File> CachedFile::Wrap(std::unique_ptr<platform::File> file) {
  uint32_t size = 0;
  if (!file->GetSize(size)) return nullptr;
  if (size > MaxCachedSize) return file;
  std::unique_ptr<CachedFile> cached(new CachedFile(std::move(file)));
  cached->bytes.reset(new (std::nothrow) uint8_t[size ? size : 1]);
  if (!cached->bytes) return std::move(cached->file);  // no room for a copy: read from disk
  cached->size = cached->capacity = size;
  if (size && !cached->file->ReadAt(0, cached->bytes.get(), size)) return nullptr;
  return cached;
}

void CachedFile::Resize(uint32_t newSize) {
  if (newSize > capacity) {
    // At least doubling keeps a run of small appends from copying the whole buffer each time: at
    // capacity 100, a request for 101 allocates 200. The sum is 64-bit so that doubling can't wrap
    // before the clamp.
    const uint64_t grown = std::max<uint64_t>(newSize, static_cast<uint64_t>(capacity) * 2);
    const uint32_t newCapacity = static_cast<uint32_t>(std::min<uint64_t>(grown, 0xFFFFFFFFu));
    std::unique_ptr<uint8_t[]> larger(new (std::nothrow) uint8_t[newCapacity]);
    if (!larger) {
      // Only the copy is given up here: later reads and size queries go to the file.
      valid = false;
      return;
    }
    if (size) std::memcpy(larger.get(), bytes.get(), size);
    bytes = std::move(larger);
    capacity = newCapacity;
  }
  // A cut keeps the old bytes in the buffer beyond size, so growing again must zero them.
  if (newSize > size) std::memset(bytes.get() + size, 0, newSize - size);
  size = newSize;
}

bool CachedFile::ReadAt(uint32_t offset, uint8_t* data, uint32_t count) {
  if (!valid) return file->ReadAt(offset, data, count);
  if (static_cast<uint64_t>(offset) + count > size) return false;
  if (count) std::memcpy(data, bytes.get() + offset, count);
  return true;
}

bool CachedFile::WriteAt(uint32_t offset, const uint8_t* data, uint32_t count) {
  // The file goes first, so the copy never holds bytes that the file refused.
  if (!file->WriteAt(offset, data, count)) {
    valid = false;
    return false;
  }
  if (valid && count) {
    const uint64_t end = static_cast<uint64_t>(offset) + count;
    if (end > size) Resize(static_cast<uint32_t>(end));
    // Resize may just have cleared valid, leaving the buffer too short for this copy.
    if (valid) std::memcpy(bytes.get() + offset, data, count);
  }
  return true;
}

bool CachedFile::Flush() { return file->Flush(); }

bool CachedFile::GetSize(uint32_t& fileSize) {
  if (!valid) return file->GetSize(fileSize);
  fileSize = size;
  return true;
}

bool CachedFile::SetEnd(uint32_t newSize) {
  if (!file->SetEnd(newSize)) {
    valid = false;
    return false;
  }
  if (valid) Resize(newSize);
  return true;
}

// The in-memory copy of a store file.
#include "store/cached_file.h"

#include <cstring>

namespace {

// Larger files are read block by block from the disk; 64 MiB holds some 300,000 entries.
constexpr uint32_t MaxCachedSize = 64u << 20;

}  // namespace

std::unique_ptr<platform::File> CachedFile::Wrap(std::unique_ptr<platform::File> file) {
  uint32_t size = 0;
  if (!file->GetSize(size)) return nullptr;
  if (size > MaxCachedSize) return file;
  std::unique_ptr<CachedFile> cached(new CachedFile(std::move(file)));
  cached->bytes.resize(size);
  if (size && !cached->file->ReadAt(0, cached->bytes.data(), size)) return nullptr;
  return cached;
}

bool CachedFile::ReadAt(uint32_t offset, uint8_t* data, uint32_t count) {
  if (!valid) return file->ReadAt(offset, data, count);
  if (static_cast<uint64_t>(offset) + count > bytes.size()) return false;
  if (count) std::memcpy(data, bytes.data() + offset, count);
  return true;
}

bool CachedFile::WriteAt(uint32_t offset, const uint8_t* data, uint32_t count) {
  if (!file->WriteAt(offset, data, count)) {
    valid = false;
    return false;
  }
  if (valid && count) {
    const uint64_t end = static_cast<uint64_t>(offset) + count;
    if (end > bytes.size()) bytes.resize(static_cast<size_t>(end), 0);
    std::memcpy(bytes.data() + offset, data, count);
  }
  return true;
}

bool CachedFile::Flush() { return file->Flush(); }

bool CachedFile::GetSize(uint32_t& size) {
  if (!valid) return file->GetSize(size);
  size = static_cast<uint32_t>(bytes.size());
  return true;
}

bool CachedFile::SetEnd(uint32_t size) {
  if (!file->SetEnd(size)) {
    valid = false;
    return false;
  }
  if (valid) bytes.resize(size, 0);
  return true;
}

// A read-only shared mapping of a file. The page cache is the mapping's memory, so looking at
// a large store costs no copy of it; once brought in, the pages stay mapped until the mapping is
// dropped, so a second pass over the store costs no new page faults either. A shared mapping
// and the file's writes go through the one page cache, so a write shows in it at once.
#include "platform/mapped_file_posix.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace platform {
namespace {

size_t PageSize() {
  const long size = sysconf(_SC_PAGESIZE);
  return size > 0 ? static_cast<size_t>(size) : 4096;
}

class PosixMappedBytes : public MappedBytes {
 public:
  PosixMappedBytes(void* address, size_t length) : address_(address), length_(length) {}
  ~PosixMappedBytes() override { munmap(address_, length_); }
  const uint8_t* Data() const override { return static_cast<const uint8_t*>(address_); }

  bool BringIn(uint32_t offset, uint32_t length) override {
#ifdef MADV_POPULATE_READ
    if (length == 0) return true;
    // madvise takes whole pages: from the page that holds offset on.
    const size_t page = PageSize();
    const size_t begin = offset - offset % page;
    const size_t end = std::min<size_t>(size_t{offset} + length, length_);
    if (end <= begin) return true;
    // A system without this advice (EINVAL) faults the pages in as they are looked at.
    return madvise(static_cast<uint8_t*>(address_) + begin, end - begin, MADV_POPULATE_READ) == 0 ||
           errno == EINVAL;
#else
    (void)offset;
    (void)length;
    return true;
#endif
  }

  bool ShowsWrites() const override { return true; }

 private:
  void* address_;
  size_t length_;
};

}  // namespace

std::unique_ptr<MappedBytes> MapDescriptorForReading(int fd, uint32_t size) {
  if (size == 0) return nullptr;
  void* address = mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
  if (address == MAP_FAILED) return nullptr;
  return std::unique_ptr<MappedBytes>(new PosixMappedBytes(address, size));
}

}  // namespace platform

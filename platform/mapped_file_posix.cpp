// A read-only shared mapping of a file. The page cache is the mapping's memory, so looking at
// a large store costs no copy of it; once brought in, the pages stay mapped until the mapping is
// dropped, so a second pass over the store costs no new page faults either.
#include "platform/mapped_file_posix.h"

#include <sys/mman.h>

#include <cerrno>

namespace platform {
namespace {

class PosixMappedBytes : public MappedBytes {
 public:
  PosixMappedBytes(void* address, size_t length) : address_(address), length_(length) {}
  ~PosixMappedBytes() override { munmap(address_, length_); }
  const uint8_t* Data() const override { return static_cast<const uint8_t*>(address_); }

 private:
  void* address_;
  size_t length_;
};

}  // namespace

std::unique_ptr<MappedBytes> MapDescriptorForReading(int fd, uint32_t size) {
  if (size == 0) return nullptr;
  void* address = mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
  if (address == MAP_FAILED) return nullptr;
  std::unique_ptr<MappedBytes> mapped(new PosixMappedBytes(address, size));
#ifdef MADV_POPULATE_READ
  // A page that cannot be read in would stop the process with a signal at the first look at it;
  // brought in here, such a failure is a result instead, and the caller reads the file. A
  // system without this advice (EINVAL) faults the pages in as they are looked at.
  if (madvise(address, size, MADV_POPULATE_READ) != 0 && errno != EINVAL) return nullptr;
#endif
  return mapped;
}

}  // namespace platform

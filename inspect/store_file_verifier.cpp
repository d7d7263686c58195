// The check's reads, served by the file.
#include "inspect/store_file_verifier.h"

bool VerifyStoreFile(platform::File& file, uint32_t size, uint32_t baseOffset, uint32_t signature,
                     StoreReport& report) {
  // The check reads only inside [0, size), and size fits the file's 32-bit offsets; anything
  // else is refused rather than wrapped onto other bytes.
  const StoreReader read = [&file](uint64_t offset, uint8_t* out, uint32_t n) {
    if (offset > 0xFFFFFFFFu) return false;
    return file.ReadAt(static_cast<uint32_t>(offset), out, n);
  };
  return VerifyStoreThrough(read, size, baseOffset, signature, report);
}

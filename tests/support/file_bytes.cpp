// Whole-file reads and writes through binary streams.
#include "tests/support/file_bytes.h"

#include <fstream>
#include <iterator>

namespace support {

// Moves whole files between disk and byte vectors through binary streams, with stream failures
// returned as false.
bool ReadFileBytes(const std::string& path, std::vector<uint8_t>& bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

bool WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) return false;
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  // Closing flushes the last buffered bytes, so a write that fails only then still shows in fail()
  // below.
  out.close();
  return !out.fail();
}

}  // namespace support

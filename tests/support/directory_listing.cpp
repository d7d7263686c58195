// Directory listing through std::filesystem, so one file serves both builds.
#include "tests/support/directory_listing.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace support {

std::vector<std::string> ListDirectory(const std::string& dir) {
  std::vector<std::string> names;
  std::error_code error;
  std::filesystem::directory_iterator entry(dir, error);
  for (; !error && entry != std::filesystem::directory_iterator(); entry.increment(error)) {
    names.push_back(entry->path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace support

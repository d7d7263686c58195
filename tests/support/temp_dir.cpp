// Scratch directories, through std::filesystem so one file serves both builds.
#include "tests/support/temp_dir.h"

#include <filesystem>
#include <random>
#include <system_error>

namespace support {

// Makes and removes scratch directories, using the error_code overloads so that file system errors
// do not throw.
std::string MakeTempDir() {
  std::error_code error;
  std::filesystem::path base = std::filesystem::temp_directory_path(error);
  if (error) return std::string();
  std::random_device seed;
  std::mt19937_64 random((uint64_t(seed()) << 32) ^ seed());
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::filesystem::path dir = base / ("tarvenix-test-" + std::to_string(random()));
    // An existing directory gives false without an error, so only a newly made one is returned; a
    // taken name just uses up one attempt.
    if (std::filesystem::create_directory(dir, error)) return dir.string();
  }
  return std::string();
}

void RemoveTree(const std::string& dir) {
  std::error_code error;
  std::filesystem::remove_all(dir, error);
}

}  // namespace support

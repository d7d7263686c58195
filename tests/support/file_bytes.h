// Whole-file reads and writes for tests, in binary so that every byte (CR LF too) is kept.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace support {

// Reads the whole file at path into bytes. False when it cannot be opened or read.
bool ReadFileBytes(const std::string& path, std::vector<uint8_t>& bytes);

// Creates or replaces the file at path with bytes. False on any failure.
bool WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes);

}  // namespace support

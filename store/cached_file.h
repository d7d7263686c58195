// A store file read into memory once when it is opened: every later read is a copy, and every
// write goes to the file and to the copy alike. Scans read each index block many times (each
// lookup starts again at the first block); with the copy that costs no system call. Files too
// large to hold are read from the disk as they are.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/file.h"

class CachedFile : public platform::File {
 public:
  // Wraps file, reading it whole when it is small enough. Null when that read fails.
  static std::unique_ptr<platform::File> Wrap(std::unique_ptr<platform::File> file);

  bool ReadAt(uint32_t offset, uint8_t* data, uint32_t count) override;
  bool WriteAt(uint32_t offset, const uint8_t* data, uint32_t count) override;
  bool Flush() override;
  bool GetSize(uint32_t& size) override;
  bool SetEnd(uint32_t size) override;

 private:
  explicit CachedFile(std::unique_ptr<platform::File> file) : file(std::move(file)) {}

  // Makes the copy newSize bytes long; bytes it gains are zeros, as a grown file's are.
  void Resize(uint32_t newSize);

  std::unique_ptr<platform::File> file;
  // Filled by the first read: not cleared first, which for a large store costs as much again.
  std::unique_ptr<uint8_t[]> bytes;
  uint32_t size = 0;
  uint32_t capacity = 0;
  // After a failed write or cut the copy may no longer match the disk: it is not used again.
  bool valid = true;
};

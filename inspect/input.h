// Where the companion's standard input comes from: a stream for the program, bytes for the tests
// that run the commands in the same process. Only load reads it, for a dump named "-".
#pragma once

#include <cstdint>
#include <cstdio>
#include <utility>
#include <vector>

class Input {
 public:
  virtual ~Input() = default;
  // Everything up to the end of the input. False when it could not be read.
  virtual bool ReadAll(std::vector<uint8_t>& bytes) = 0;
};

class BytesInput : public Input {
 public:
  BytesInput() = default;
  explicit BytesInput(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}
  bool ReadAll(std::vector<uint8_t>& bytes) override {
    bytes = bytes_;
    return true;
  }

 private:
  std::vector<uint8_t> bytes_;
};

// Reads a C stream. On Windows the C runtime reads standard input in text mode, so a dump's
// CR LF arrive as LF, which the dump format reads as well.
class StreamInput : public Input {
 public:
  explicit StreamInput(std::FILE* stream) : stream_(stream) {}
  bool ReadAll(std::vector<uint8_t>& bytes) override;

 private:
  std::FILE* stream_;
};

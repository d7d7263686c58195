// Where the companion's text goes: a stream for the program, a string for the tests that run
// the commands in the same process. Text is handed on as it comes, so a dump of a large store
// never has to be held whole.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

class Output {
 public:
  virtual ~Output() = default;
  virtual void Write(std::string_view text) = 0;
};

class StringOutput : public Output {
 public:
  void Write(std::string_view text) override { text_.append(text); }
  const std::string& Text() const { return text_; }

 private:
  std::string text_;
};

// Writes to a C stream. Failed() tells after Finish() whether any byte was lost, so that output
// cut short (a full disk behind a redirection) is not reported as success.
class StreamOutput : public Output {
 public:
  explicit StreamOutput(std::FILE* stream) : stream_(stream) {}
  void Write(std::string_view text) override;
  // Flushes the stream; false when a write or the flush failed.
  bool Finish();

 private:
  std::FILE* stream_;
  bool failed_ = false;
};

// Writes rows as a table: each column as wide as its widest cell, columns two spaces apart,
// no spaces at a line's end. Rows may have fewer cells than others.
void WriteTable(const std::vector<std::vector<std::string>>& rows, Output& out);

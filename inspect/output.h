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
// cut short (a full disk behind a redirection) is not reported as success. With gathered, texts
// are gathered into pieces of some 64 KiB before they are handed on whole, so that a listing of
// a large store costs a few system calls instead of one for every few KiB; each piece ends where
// a text handed to Write ends, never inside a character.
class StreamOutput : public Output {
 public:
  explicit StreamOutput(std::FILE* stream, bool gathered = false)
      : stream_(stream), gathered_(gathered) {}
  void Write(std::string_view text) override;
  // Hands on what is gathered and flushes the stream; false when a write or the flush failed.
  bool Finish();

 private:
  static constexpr size_t PieceSize = 64u << 10;
  void HandOn(std::string_view text);

  std::FILE* stream_;
  bool gathered_;
  std::string piece_;
  bool failed_ = false;
};

// Writes rows as a table: each column as wide as its widest cell, columns two spaces apart,
// no spaces at a line's end. Rows may have fewer cells than others.
void WriteTable(const std::vector<std::vector<std::string>>& rows, Output& out);
// The same a row at a time, for tables too large to hold: every row is fitted first, then each
// is written in the columns the fitting left.
void FitColumns(const std::vector<std::string>& row, std::vector<size_t>& widths);
void WriteTableRow(const std::vector<std::string>& row, const std::vector<size_t>& widths,
                   Output& out);

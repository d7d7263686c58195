// The stream side of Output, and the aligned tables the commands print.
#include "inspect/output.h"

#include <algorithm>

#include "platform/text_output.h"

void StreamOutput::Write(std::string_view text) {
  if (text.empty()) return;
  if (!gathered_) {
    HandOn(text);
    return;
  }
  piece_.append(text);
  if (piece_.size() >= PieceSize) {
    HandOn(piece_);
    piece_.clear();
  }
}

void StreamOutput::HandOn(std::string_view text) {
  // File names in the text reach the reader in the encoding it reads (on Windows, the console's).
  if (!platform::WriteText(stream_, text)) failed_ = true;
}

bool StreamOutput::Finish() {
  if (!piece_.empty()) {
    HandOn(piece_);
    piece_.clear();
  }
  if (std::fflush(stream_) != 0 || std::ferror(stream_)) failed_ = true;
  return !failed_;
}

void FitColumns(const std::vector<std::string>& row, std::vector<size_t>& widths) {
  if (widths.size() < row.size()) widths.resize(row.size(), 0);
  for (size_t i = 0; i < row.size(); ++i) widths[i] = std::max(widths[i], row[i].size());
}

void WriteTableRow(const std::vector<std::string>& row, const std::vector<size_t>& widths,
                   Output& out) {
  std::string line;
  for (size_t i = 0; i < row.size(); ++i) {
    line += row[i];
    if (i + 1 < row.size()) line += std::string(widths[i] - row[i].size() + 2, ' ');
  }
  line.erase(line.find_last_not_of(' ') + 1);
  out.Write(line + "\n");
}

void WriteTable(const std::vector<std::vector<std::string>>& rows, Output& out) {
  std::vector<size_t> widths;
  for (const auto& row : rows) FitColumns(row, widths);
  for (const auto& row : rows) WriteTableRow(row, widths, out);
}

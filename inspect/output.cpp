// The stream side of Output.
#include "inspect/output.h"

void StreamOutput::Write(std::string_view text) {
  if (text.empty()) return;
  if (std::fwrite(text.data(), 1, text.size(), stream_) != text.size()) failed_ = true;
}

bool StreamOutput::Finish() {
  if (std::fflush(stream_) != 0 || std::ferror(stream_)) failed_ = true;
  return !failed_;
}

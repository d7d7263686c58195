// The stream side of Input: standard input read to its end, a piece at a time.
#include "inspect/input.h"

bool StreamInput::ReadAll(std::vector<uint8_t>& bytes) {
  bytes.clear();
  uint8_t piece[65536];
  for (;;) {
    const size_t got = std::fread(piece, 1, sizeof piece, stream_);
    bytes.insert(bytes.end(), piece, piece + got);
    if (got < sizeof piece) break;
  }
  return !std::ferror(stream_);
}

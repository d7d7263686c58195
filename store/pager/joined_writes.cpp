// Gathering touching runs into one write.
#include "store/pager/joined_writes.h"

#include <cstring>

namespace {

// The most bytes gathered for one write: a few dozen system calls for a merge's megabytes,
// and a buffer small enough to cost the run no more page faults than it saves.
constexpr uint32_t MaxJoined = 64u << 10;

}  // namespace

bool WriteJoined(platform::File& file, const std::vector<PendingWrites::Run>& runs) {
  std::vector<uint8_t> joined;
  for (size_t k = 0; k < runs.size();) {
    // The runs from k on that touch one another and fit together.
    size_t last = k;
    uint64_t length = runs[k].length;
    while (last + 1 < runs.size() &&
           runs[last + 1].offset == static_cast<uint64_t>(runs[last].offset) + runs[last].length &&
           length + runs[last + 1].length <= MaxJoined) {
      ++last;
      length += runs[last].length;
    }
    if (last == k) {
      if (!file.WriteAt(runs[k].offset, runs[k].bytes, runs[k].length)) return false;
      ++k;
      continue;
    }
    joined.resize(length);
    uint32_t at = 0;
    for (size_t r = k; r <= last; ++r) {
      std::memcpy(joined.data() + at, runs[r].bytes, runs[r].length);
      at += runs[r].length;
    }
    if (!file.WriteAt(runs[k].offset, joined.data(), at)) return false;
    k = last + 1;
  }
  return true;
}

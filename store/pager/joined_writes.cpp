// Gathering close runs into one write.
#include "store/pager/joined_writes.h"

#include <cstring>

// Each round takes as many runs from k on as MaxGap and MaxJoined allow and writes them with one
// call. A run left alone goes out from its own bytes, whatever its length; others are copied into
// joined, with readGap filling the holes. Writes made before a failure stay in the file.
bool WriteJoined(platform::File& file, const std::vector<PendingWrites::Run>& runs,
                 const GapReader& readGap) {
  std::vector<uint8_t> joined;
  for (size_t k = 0; k < runs.size();) {
    // The runs from k on that lie close enough together and fit one write.
    const uint64_t begin = runs[k].offset;
    uint64_t end = begin + runs[k].length;
    size_t last = k;
    while (last + 1 < runs.size()) {
      const PendingWrites::Run& next = runs[last + 1];
      const uint64_t nextEnd = static_cast<uint64_t>(next.offset) + next.length;
      // Runs of 1000 bytes at 0 and 5000 leave a gap of 4000, so they join into one write of 6000.
      if (next.offset - end > MaxGap || nextEnd - begin > MaxJoined) break;
      ++last;
      end = nextEnd;
    }
    if (last == k) {
      if (!file.WriteAt(runs[k].offset, runs[k].bytes, runs[k].length)) return false;
      ++k;
      continue;
    }
    joined.resize(end - begin);
    uint64_t at = begin;
    for (size_t r = k; r <= last; ++r) {
      // Zero for the first run and for runs that touch, which need no read.
      const uint32_t gap = static_cast<uint32_t>(runs[r].offset - at);
      if (gap > 0 && !readGap(static_cast<uint32_t>(at), joined.data() + (at - begin), gap)) {
        return false;
      }
      std::memcpy(joined.data() + (runs[r].offset - begin), runs[r].bytes, runs[r].length);
      at = static_cast<uint64_t>(runs[r].offset) + runs[r].length;
    }
    if (!file.WriteAt(runs[k].offset, joined.data(), static_cast<uint32_t>(end - begin))) {
      return false;
    }
    k = last + 1;
  }
  return true;
}

// The pending writes of a transaction, kept as whole pages.
#include "store/pending_writes.h"

#include <algorithm>
#include <cstring>

// Holds a transaction's changes as whole pages laid over the file, and tells what has to be
// written and which original bytes that destroys. Write copies a page in from the file before
// changing it, and Read takes pending pages first and the file for the rest. Begin sets three
// sizes that the others share: size is the current end, originalSize the end at the start, and
// cutSize the lowest end since, behind which the file's own bytes no longer count.
void PendingWrites::Begin(uint32_t fileSize) {
  pages.clear();
  pageTable.clear();
  originalSize = cutSize = size = fileSize;
}

void PendingWrites::Clear() { Begin(0); }

// A cut followed by growth to the old size is still a change: from 100 to 40 and back to 100, size
// matches but cutSize stays 40.
bool PendingWrites::Unchanged() const {
  return pages.empty() && size == originalSize && cutSize == originalSize;
}

bool PendingWrites::FillFromFile(platform::File& file, uint32_t page,
                                 std::vector<uint8_t>& bytes) const {
  bytes.assign(PageSize, 0);
  const uint64_t begin = static_cast<uint64_t>(page) * PageSize;
  const uint64_t end = std::min<uint64_t>(begin + PageSize, cutSize);
  // A page wholly behind cutSize succeeds as zeros without touching the file.
  return end <= begin ||
         file.ReadAt(static_cast<uint32_t>(begin), bytes.data(), static_cast<uint32_t>(end - begin));
}

bool PendingWrites::Write(platform::File& file, uint32_t offset, const uint8_t* data,
                          uint32_t n) {
  if (n == 0) return true;
  const uint64_t end = static_cast<uint64_t>(offset) + n;
  uint64_t at = offset;
  while (at < end) {
    const uint32_t page = static_cast<uint32_t>(at / PageSize);
    uint8_t* bytesOfPage = PendingPage(page);
    if (!bytesOfPage) {
      std::vector<uint8_t> bytes;
      // The page joins pages only once it is filled, so a failed read leaves no half-filled page
      // pending. Chunks copied before the failure stay.
      if (!FillFromFile(file, page, bytes)) return false;
      bytesOfPage = pages.emplace(page, std::move(bytes)).first->second.data();
      if (pageTable.size() <= page) pageTable.resize(static_cast<size_t>(page) + 1, nullptr);
      // The table points into the vector that pages owns, so both have to drop a page together.
      pageTable[page] = bytesOfPage;
    }
    const uint64_t pageBegin = static_cast<uint64_t>(page) * PageSize;
    const uint64_t chunkEnd = std::min<uint64_t>(end, pageBegin + PageSize);
    std::memcpy(bytesOfPage + (at - pageBegin), data + (at - offset),
                static_cast<size_t>(chunkEnd - at));
    at = chunkEnd;
  }
  if (end > size) size = static_cast<uint32_t>(end);
  return true;
}

void PendingWrites::SetSize(uint32_t newSize) {
  if (newSize < size) {
    // Bytes behind the new end are gone: should the file grow again they read as zeros.
    const uint32_t firstGone = newSize / PageSize;
    auto it = pages.lower_bound(firstGone);
    if (it != pages.end() && it->first == firstGone) {
      // When newSize lies on a page boundary keep is 0: the page stays pending as zeros, and Runs
      // leaves it out while it is behind the end.
      const uint32_t keep = newSize % PageSize;
      std::fill(it->second.begin() + keep, it->second.end(), 0);
      ++it;
    }
    pages.erase(it, pages.end());
    // Only the page the new end falls in can still be pending.
    if (pageTable.size() > firstGone + 1u) pageTable.resize(firstGone + 1u);
  }
  // Growth never raises cutSize again: 100 cut to 40 and grown to 80 leaves cutSize 40, so bytes
  // 40 to 79 do not come back from the file.
  cutSize = std::min(cutSize, newSize);
  size = newSize;
}

bool PendingWrites::Read(platform::File& file, uint32_t offset, uint8_t* data, uint32_t n) const {
  const uint64_t end = static_cast<uint64_t>(offset) + n;
  if (end > size) return false;
  uint64_t at = offset;
  while (at < end) {
    const uint32_t page = static_cast<uint32_t>(at / PageSize);
    const uint64_t pageBegin = static_cast<uint64_t>(page) * PageSize;
    // Untouched pages in a row come from the file (or are zeros behind the cut) in one go.
    uint64_t chunkEnd = std::min<uint64_t>(end, pageBegin + PageSize);
    if (const uint8_t* bytesOfPage = PendingPage(page)) {
      std::memcpy(data + (at - offset), bytesOfPage + (at - pageBegin),
                  static_cast<size_t>(chunkEnd - at));
      at = chunkEnd;
      continue;
    }
    uint32_t nextTouched = page + 1;
    while (static_cast<uint64_t>(nextTouched) * PageSize < end && !PendingPage(nextTouched)) {
      ++nextTouched;
    }
    chunkEnd = std::min<uint64_t>(end, static_cast<uint64_t>(nextTouched) * PageSize);
    // Clamped between at and chunkEnd. With at 50, cutSize 80 and chunkEnd 120, 30 bytes come from
    // the file and 40 are zeros; with cutSize 20 the file is not read.
    const uint64_t fromFile = std::min<uint64_t>(chunkEnd, std::max<uint64_t>(at, cutSize));
    if (fromFile > at && !file.ReadAt(static_cast<uint32_t>(at), data + (at - offset),
                                      static_cast<uint32_t>(fromFile - at))) {
      return false;
    }
    std::memset(data + (fromFile - offset), 0, static_cast<size_t>(chunkEnd - fromFile));
    at = chunkEnd;
  }
  return true;
}

std::vector<PendingWrites::Run> PendingWrites::Runs() const {
  std::vector<Run> runs;
  for (const auto& [page, bytes] : pages) {
    const uint64_t begin = static_cast<uint64_t>(page) * PageSize;
    if (begin >= size) break;
    const uint64_t end = std::min<uint64_t>(begin + PageSize, size);
    // Each run borrows its page's bytes, so it must not be used after SetSize, Begin or Clear
    // drops that page.
    runs.push_back(Run{static_cast<uint32_t>(begin), bytes.data(),
                       static_cast<uint32_t>(end - begin)});
  }
  return runs;
}

std::vector<PendingWrites::Span> PendingWrites::OverwrittenSpans() const {
  std::vector<Span> spans;
  for (const Run& run : Runs()) {
    if (run.offset >= cutSize) break;
    const uint64_t end = std::min<uint64_t>(static_cast<uint64_t>(run.offset) + run.length, cutSize);
    if (!spans.empty() && spans.back().end == run.offset) {
      spans.back().end = static_cast<uint32_t>(end);
    } else {
      spans.push_back(Span{run.offset, static_cast<uint32_t>(end)});
    }
  }
  // The cut destroys the original tail even where nothing was written over it: original 100 and
  // cutSize 40 give the span 40 to 100, whatever size is now.
  if (cutSize < originalSize) {
    if (!spans.empty() && spans.back().end == cutSize) {
      spans.back().end = originalSize;
    } else {
      spans.push_back(Span{cutSize, originalSize});
    }
  }
  return spans;
}

// The pending writes of a transaction, kept as whole pages with the part of each that was written.
#include "store/pager/pending_writes.h"

#include <algorithm>
#include <cstring>

namespace {

// Narrows [first, last) to start at the first byte where a and b differ and end after the last
// one, eight bytes a step (an empty range when they are equal throughout).
void SkipEqualEnds(const uint8_t* a, const uint8_t* b, uint32_t& first, uint32_t& last) {
  auto word = [](const uint8_t* p) {
    uint64_t w;
    std::memcpy(&w, p, sizeof w);
    return w;
  };
  while (last - first >= 8 && word(a + first) == word(b + first)) first += 8;
  while (first < last && a[first] == b[first]) ++first;
  while (last - first >= 8 && word(a + last - 8) == word(b + last - 8)) last -= 8;
  while (last > first && a[last - 1] == b[last - 1]) --last;
}

}  // namespace

void PendingWrites::Begin(uint32_t fileSize) {
  groups.clear();
  heldPages = 0;
  originalSize = baseSize = cutSize = size = fileSize;
}

void PendingWrites::Clear() { Begin(0); }

void PendingWrites::Settle() {
  groups.clear();
  heldPages = 0;
  baseSize = cutSize = size;
}

bool PendingWrites::Unchanged() const {
  return !AnyChange() && size == baseSize && cutSize == baseSize;
}

bool PendingWrites::AnyChange() const {
  for (const std::unique_ptr<Group>& group : groups) {
    if (!group) continue;
    for (const std::unique_ptr<Page>& page : *group) {
      if (page && page->rangeCount > 0) return true;
    }
  }
  return false;
}

void PendingWrites::Keep(uint32_t page, std::unique_ptr<Page> fresh) {
  const uint32_t group = page / PagesPerGroup;
  if (groups.size() <= group) groups.resize(static_cast<size_t>(group) + 1);
  if (!groups[group]) groups[group].reset(new Group());
  (*groups[group])[page % PagesPerGroup] = std::move(fresh);
  ++heldPages;
}

void PendingWrites::MarkChanged(Page& page, uint32_t begin, uint32_t end) {
  // Most writes land behind or over the page's last change.
  if (page.rangeCount > 0) {
    Range& last = page.ranges[page.rangeCount - 1];
    if (begin >= last.begin && begin <= last.end) {
      if (end > last.end) last.end = static_cast<uint16_t>(end);
      return;
    }
  }
  if ((page.rangeCount == 0 || begin > page.ranges[page.rangeCount - 1].end) &&
      page.rangeCount < MaxRanges) {
    page.ranges[page.rangeCount++] =
        Range{static_cast<uint16_t>(begin), static_cast<uint16_t>(end)};
    return;
  }
  // Join every range that overlaps or touches [begin, end), keeping the rest in order.
  Range merged{static_cast<uint16_t>(begin), static_cast<uint16_t>(end)};
  Range kept[MaxRanges + 1];
  uint32_t count = 0;
  bool placed = false;
  for (uint32_t r = 0; r < page.rangeCount; ++r) {
    const Range& range = page.ranges[r];
    if (range.end < merged.begin) {
      kept[count++] = range;
    } else if (range.begin > merged.end) {
      if (!placed) kept[count++] = merged;
      placed = true;
      kept[count++] = range;
    } else {
      merged.begin = std::min(merged.begin, range.begin);
      merged.end = std::max(merged.end, range.end);
    }
  }
  if (!placed) kept[count++] = merged;
  if (count > MaxRanges) {
    uint32_t closest = 0;
    for (uint32_t r = 1; r + 1 < count; ++r) {
      if (kept[r + 1].begin - kept[r].end < kept[closest + 1].begin - kept[closest].end) {
        closest = r;
      }
    }
    kept[closest].end = kept[closest + 1].end;
    for (uint32_t r = closest + 1; r + 1 < count; ++r) kept[r] = kept[r + 1];
    --count;
  }
  std::copy(kept, kept + count, page.ranges);
  page.rangeCount = count;
}

bool PendingWrites::FillFromFile(platform::File& file, uint32_t page, uint8_t* bytes) const {
  std::memset(bytes, 0, PageSize);
  const uint64_t begin = static_cast<uint64_t>(page) * PageSize;
  const uint64_t end = std::min<uint64_t>(begin + PageSize, cutSize);
  return end <= begin ||
         file.ReadAt(static_cast<uint32_t>(begin), bytes, static_cast<uint32_t>(end - begin));
}

bool PendingWrites::Write(platform::File& file, uint32_t offset, const uint8_t* data, uint32_t n) {
  if (n == 0) return true;
  const uint64_t end = static_cast<uint64_t>(offset) + n;
  uint64_t at = offset;
  while (at < end) {
    const uint32_t page = static_cast<uint32_t>(at / PageSize);
    Page* pending = PendingPage(page);
    if (!pending) {
      std::unique_ptr<Page> fresh(new Page);
      if (!FillFromFile(file, page, fresh->bytes)) return false;
      pending = fresh.get();
      Keep(page, std::move(fresh));
    }
    const uint64_t pageBegin = static_cast<uint64_t>(page) * PageSize;
    const uint64_t chunkEnd = std::min<uint64_t>(end, pageBegin + PageSize);
    // Only bytes that differ from what the page holds are a change.
    uint8_t* into = pending->bytes + (at - pageBegin);
    const uint8_t* from = data + (at - offset);
    uint32_t first = 0;
    uint32_t last = static_cast<uint32_t>(chunkEnd - at);
    SkipEqualEnds(into, from, first, last);
    if (first < last) {
      std::memcpy(into + first, from + first, last - first);
      const uint32_t inPage = static_cast<uint32_t>(at - pageBegin);
      MarkChanged(*pending, inPage + first, inPage + last);
    }
    at = chunkEnd;
  }
  if (end > size) size = static_cast<uint32_t>(end);
  return true;
}

void PendingWrites::SetSize(uint32_t newSize) {
  if (newSize < size) {
    // Bytes behind the new end are gone: should the file grow again they read as zeros.
    const uint32_t firstGone = newSize / PageSize;
    if (Page* cut = PendingPage(firstGone)) {
      const uint32_t keep = newSize % PageSize;
      std::memset(cut->bytes + keep, 0, PageSize - keep);
      // What was written behind the end is gone with it; the file's cut makes those bytes
      // zeros should it grow again.
      uint32_t kept = 0;
      for (uint32_t r = 0; r < cut->rangeCount; ++r) {
        if (cut->ranges[r].begin >= keep) continue;
        cut->ranges[kept] = cut->ranges[r];
        if (cut->ranges[kept].end > keep) cut->ranges[kept].end = static_cast<uint16_t>(keep);
        ++kept;
      }
      cut->rangeCount = kept;
    }
    // Only the page the new end falls in can still be pending.
    const uint32_t group = firstGone / PagesPerGroup;
    for (size_t g = group; g < groups.size(); ++g) {
      if (!groups[g]) continue;
      for (uint32_t i = g == group ? firstGone % PagesPerGroup + 1 : 0; i < PagesPerGroup; ++i) {
        std::unique_ptr<Page>& page = (*groups[g])[i];
        heldPages -= page != nullptr;
        page.reset();
      }
    }
    if (groups.size() > group + 1u) groups.resize(group + 1u);
  }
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
    if (const Page* pending = PendingPage(page)) {
      std::memcpy(data + (at - offset), pending->bytes + (at - pageBegin),
                  static_cast<size_t>(chunkEnd - at));
      at = chunkEnd;
      continue;
    }
    uint32_t nextTouched = page + 1;
    while (static_cast<uint64_t>(nextTouched) * PageSize < end && !PendingPage(nextTouched)) {
      ++nextTouched;
    }
    chunkEnd = std::min<uint64_t>(end, static_cast<uint64_t>(nextTouched) * PageSize);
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

bool PendingWrites::Covers(uint32_t offset, uint32_t n) const {
  const uint64_t end = static_cast<uint64_t>(offset) + n;
  if (end > size || end > cutSize) return true;
  if (n == 0) return false;
  const uint32_t last = static_cast<uint32_t>((end - 1) / PageSize);
  for (uint32_t page = offset / PageSize; page <= last; ++page) {
    if (PendingPage(page)) return true;
  }
  return false;
}

std::vector<PendingWrites::Run> PendingWrites::Runs() const {
  // One run per changed page, from its first changed byte to its last: the file's cache writes
  // whole pages to the disk anyway. Where the next page holds changes too, the run goes on to the
  // page's end, and the next one starts at its beginning: the bytes between the two changes are
  // in memory and the file holds them already, so the commit writes both in one call
  // (joined_writes.h).
  std::vector<Run> runs;
  auto changed = [this](uint64_t page) {
    const Page* pending = PendingPage(static_cast<uint32_t>(page));
    return pending && pending->rangeCount > 0 && page * PageSize < size;
  };
  ForEachPage([&](uint64_t page, const Page& pending) {
    if (!changed(page)) return;
    const uint64_t pageBegin = page * PageSize;
    const uint32_t first = page > 0 && changed(page - 1) ? 0 : pending.ranges[0].begin;
    const uint32_t last = changed(page + 1) ? PageSize : pending.ranges[pending.rangeCount - 1].end;
    const uint64_t begin = pageBegin + first;
    const uint64_t end = std::min<uint64_t>(pageBegin + last, size);
    if (begin >= end) return;
    runs.push_back(Run{static_cast<uint32_t>(begin), pending.bytes + first,
                       static_cast<uint32_t>(end - begin)});
  });
  return runs;
}

std::vector<PendingWrites::Span> PendingWrites::OverwrittenSpans() const {
  std::vector<Span> spans;
  auto add = [&spans](uint64_t begin, uint64_t end) {
    if (begin >= end) return;
    if (!spans.empty() && spans.back().end == begin) {
      spans.back().end = static_cast<uint32_t>(end);
    } else {
      spans.push_back(Span{static_cast<uint32_t>(begin), static_cast<uint32_t>(end)});
    }
  };
  ForEachPage([&](uint64_t page, const Page& pending) {
    const uint64_t pageBegin = page * PageSize;
    if (pageBegin >= cutSize) return;
    for (uint32_t r = 0; r < pending.rangeCount; ++r) {
      const Range& range = pending.ranges[r];
      add(pageBegin + range.begin, std::min<uint64_t>(pageBegin + range.end, cutSize));
    }
  });
  if (cutSize < originalSize) {
    if (!spans.empty() && spans.back().end == cutSize) {
      spans.back().end = originalSize;
    } else {
      spans.push_back(Span{cutSize, originalSize});
    }
  }
  return spans;
}

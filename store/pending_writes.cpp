// The pending writes of a transaction, kept as disjoint byte runs by position.
#include "store/pending_writes.h"

#include <algorithm>
#include <cstring>

void PendingWrites::Begin(uint32_t fileSize) {
  writes.clear();
  originalSize = cutSize = size = fileSize;
}

void PendingWrites::Clear() { Begin(0); }

bool PendingWrites::Unchanged() const {
  return writes.empty() && size == originalSize && cutSize == originalSize;
}

void PendingWrites::Write(uint32_t offset, const uint8_t* data, uint32_t n) {
  if (n == 0) return;
  const uint64_t end = static_cast<uint64_t>(offset) + n;
  if (end > size) size = static_cast<uint32_t>(end);

  // The run that starts at or before offset, if it reaches offset.
  auto first = writes.upper_bound(offset);
  if (first != writes.begin()) {
    auto before = std::prev(first);
    const uint64_t beforeEnd = before->first + static_cast<uint64_t>(before->second.size());
    if (beforeEnd >= offset) first = before;
  }
  // Most writes fall inside one run (a block saved again) or extend the last one (a record
  // appended behind it): those need no new run.
  if (first != writes.end() && first->first <= offset) {
    std::vector<uint8_t>& run = first->second;
    const uint64_t runEnd = first->first + static_cast<uint64_t>(run.size());
    auto next = std::next(first);
    if (end <= runEnd) {
      std::memcpy(run.data() + (offset - first->first), data, n);
      return;
    }
    if (next == writes.end() || next->first > end) {
      run.resize(static_cast<size_t>(end - first->first));
      std::memcpy(run.data() + (offset - first->first), data, n);
      return;
    }
  }

  // General case: fold every run that overlaps or touches [offset, end) into one.
  uint64_t begin = offset;
  uint64_t mergedEnd = end;
  auto last = first;
  while (last != writes.end() && last->first <= end) {
    begin = std::min<uint64_t>(begin, last->first);
    mergedEnd = std::max<uint64_t>(mergedEnd, last->first + static_cast<uint64_t>(last->second.size()));
    ++last;
  }
  std::vector<uint8_t> merged(static_cast<size_t>(mergedEnd - begin));
  for (auto it = first; it != last; ++it) {
    std::memcpy(merged.data() + (it->first - begin), it->second.data(), it->second.size());
  }
  std::memcpy(merged.data() + (offset - begin), data, n);
  writes.erase(first, last);
  writes.emplace(static_cast<uint32_t>(begin), std::move(merged));
}

void PendingWrites::SetSize(uint32_t newSize) {
  if (newSize < size) {
    auto it = writes.lower_bound(newSize);
    writes.erase(it, writes.end());
    if (!writes.empty()) {
      auto& last = *std::prev(writes.end());
      const uint64_t lastEnd = last.first + static_cast<uint64_t>(last.second.size());
      if (lastEnd > newSize) last.second.resize(newSize - last.first);
    }
  }
  cutSize = std::min(cutSize, newSize);
  size = newSize;
}

bool PendingWrites::Read(platform::File& file, uint32_t offset, uint8_t* data, uint32_t n) const {
  const uint64_t end = static_cast<uint64_t>(offset) + n;
  if (end > size) return false;
  if (n == 0) return true;

  auto it = writes.upper_bound(offset);
  if (it != writes.begin()) {
    auto before = std::prev(it);
    const uint64_t beforeEnd = before->first + static_cast<uint64_t>(before->second.size());
    if (beforeEnd >= end) {  // wholly inside one pending run: no file read at all
      std::memcpy(data, before->second.data() + (offset - before->first), n);
      return true;
    }
    if (beforeEnd > offset) it = before;
  }

  const uint64_t fromFile = std::min<uint64_t>(end, cutSize);
  if (fromFile > offset) {
    if (!file.ReadAt(offset, data, static_cast<uint32_t>(fromFile - offset))) return false;
    std::memset(data + (fromFile - offset), 0, static_cast<size_t>(end - fromFile));
  } else {
    std::memset(data, 0, n);
  }
  for (; it != writes.end() && it->first < end; ++it) {
    const uint64_t runBegin = std::max<uint64_t>(it->first, offset);
    const uint64_t runEnd =
        std::min<uint64_t>(it->first + static_cast<uint64_t>(it->second.size()), end);
    std::memcpy(data + (runBegin - offset), it->second.data() + (runBegin - it->first),
                static_cast<size_t>(runEnd - runBegin));
  }
  return true;
}

std::vector<PendingWrites::Span> PendingWrites::OverwrittenSpans() const {
  std::vector<Span> spans;
  for (const auto& [begin, bytes] : writes) {
    if (begin >= cutSize) break;
    const uint64_t end = std::min<uint64_t>(begin + static_cast<uint64_t>(bytes.size()), cutSize);
    spans.push_back(Span{begin, static_cast<uint32_t>(end)});
  }
  if (cutSize < originalSize) spans.push_back(Span{cutSize, originalSize});
  return spans;
}

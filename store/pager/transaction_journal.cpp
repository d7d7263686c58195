// Saving a transaction's original bytes in the journal a part at a time, and which pages of the
// store they cover.
#include "store/pager/transaction_journal.h"

#include <algorithm>

// Grows one rollback journal over a transaction and works out which original bytes still have to
// go into it. The first Save publishes the journal and later ones append to it, while SavedPages
// turns spans of the store into extents and remembers the pages already covered. Widen marks its
// pages as saved before anything is written, so its extents have to reach the journal before those
// pages are overwritten.
bool TransactionJournal::Save(platform::Env& env, const std::string& path, platform::File& store,
                              uint32_t originalSize,
                              const std::vector<rollback_journal::Extent>& extents) {
  lastError = platform::SystemError{};
  if (!file) {
    platform::OpenError error = platform::OpenError::None;
    // A failed publish leaves file null, so the next Save publishes again instead of appending.
    file = rollback_journal::Publish(env, path, store, originalSize, extents, error, &published);
    if (!file) {
      lastError = env.LastError();
      return false;
    }
    seal = rollback_journal::SealOf(published.header, true);
    return true;
  }
  // Only the publish has work to do without extents; a later empty save adds no part.
  if (extents.empty()) return true;
  if (!rollback_journal::Append(*file, store, extents, published.size, seal)) {
    lastError = file->LastError();
    return false;
  }
  return true;
}

namespace {

constexpr uint64_t PageSize = PendingWrites::PageSize;

// Adds [begin, end) to extents, joined to the last one where they touch.
void Add(std::vector<rollback_journal::Extent>& extents, uint64_t begin, uint64_t end) {
  if (begin >= end) return;
  // The sum is taken in 64 bits, so an extent ending at 4 GiB does not wrap to 0.
  if (!extents.empty() && uint64_t{extents.back().offset} + extents.back().length == begin) {
    extents.back().length += static_cast<uint32_t>(end - begin);
    return;
  }
  extents.push_back(
      rollback_journal::Extent{static_cast<uint32_t>(begin), static_cast<uint32_t>(end - begin)});
}

}  // namespace

std::vector<rollback_journal::Extent> SavedPages::Widen(const std::vector<Span>& spans,
                                                        uint32_t originalSize) {
  std::vector<rollback_journal::Extent> extents;
  for (const Span& span : spans) {
    if (span.begin >= span.end) continue;
    // The last page is inclusive: a span ending exactly at PageSize gives page 0 and does not pull
    // in page 1.
    const uint64_t last = (uint64_t{span.end} - 1) / PageSize;
    for (uint64_t page = span.begin / PageSize; page <= last; ++page) {
      if (IsSaved(page)) continue;
      if (saved.size() <= page) saved.resize(static_cast<size_t>(page) + 1);
      saved[page] = true;
      // A page wholly behind originalSize is marked too but adds no extent, as it has no original
      // bytes.
      Add(extents, page * PageSize, std::min<uint64_t>((page + 1) * PageSize, originalSize));
    }
  }
  return extents;
}

std::vector<rollback_journal::Extent> SavedPages::Unsaved(const std::vector<Span>& spans) const {
  std::vector<rollback_journal::Extent> extents;
  for (const Span& span : spans) {
    for (uint64_t at = span.begin; at < span.end;) {
      const uint64_t page = at / PageSize;
      const uint64_t pageEnd = std::min<uint64_t>((page + 1) * PageSize, span.end);
      if (!IsSaved(page)) Add(extents, at, pageEnd);
      at = pageEnd;
    }
  }
  return extents;
}

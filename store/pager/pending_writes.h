// PendingWrites: what a transaction has written to the store file but not yet committed. Every
// write and every change of the file's end made inside a transaction lands here first, and every
// read inside the transaction sees the file as these writes would leave it. The commit then
// journals the bytes they overwrite and applies them in one go (see rollback_journal.h).
//
// Changed bytes are kept by pages: a page touched for the first time is filled with what the
// file holds there, so that a write costs a copy into one or two pages whatever else is pending.
// Each page remembers which of its bytes a write really changed: only those are journaled, and
// only the part of the page from the first to the last of them is written at commit. A merge
// that rewrites every other record of a large store then journals what it replaces, not the
// whole store.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/file.h"

class PendingWrites {
 public:
  // Small pages: the index blocks that a compaction rewrites lie thousands of bytes apart, and
  // each one touched costs a page of memory (fresh from the system, at a page fault a few KiB).
  static constexpr uint32_t PageSize = 1024;

  // An interval of file positions, [begin, end).
  struct Span {
    uint32_t begin;
    uint32_t end;
  };

  // Starts afresh over a file of fileSize bytes.
  void Begin(uint32_t fileSize);
  void Clear();

  // True when nothing is pending: no page holds a change and the file's end never moved.
  bool Unchanged() const;

  // The file's size as the pending writes leave it.
  uint32_t Size() const { return size; }
  // The file's size when the transaction began.
  uint32_t OriginalSize() const { return originalSize; }
  // The file's size as it is now: the original size, until the pending writes are written early.
  uint32_t BaseSize() const { return baseSize; }
  // The memory the pending pages take (their bytes).
  uint64_t HeldBytes() const { return uint64_t{heldPages} * PageSize; }
  // The pending writes and the new end are in the file now (written early, before the commit):
  // the file is read as it is from here on, and what is pending starts afresh over it. The
  // original size stays the transaction's.
  void Settle();
  // The smallest size the file was cut to: bytes at or behind it no longer come from the file.
  uint32_t CutSize() const { return cutSize; }

  // Records a write of n bytes at offset, reading from file what the touched pages held before.
  // The caller has made sure that offset + n fits 32 bits. False when that read fails.
  bool Write(platform::File& file, uint32_t offset, const uint8_t* data, uint32_t n);
  // Moves the file's end: bytes behind it are dropped, and space grown later reads as zeros.
  void SetSize(uint32_t newSize);

  // Reads n bytes at offset as the file would hold them after the pending writes: bytes still
  // in the file come from file, space that was cut or grown reads as zeros, and pending writes
  // lie on top. False when the read reaches past Size() or the file read fails.
  bool Read(platform::File& file, uint32_t offset, uint8_t* data, uint32_t n) const;
  // Whether Read of those n bytes would take any of them from elsewhere than the file as it is:
  // a pending page, space cut or grown, or past Size().
  bool Covers(uint32_t offset, uint32_t n) const;

  // A run of bytes to write at commit, each inside Size(), in ascending order.
  struct Run {
    uint32_t offset;
    const uint8_t* bytes;
    uint32_t length;
  };
  std::vector<Run> Runs() const;

  // The parts of the original file that applying the runs changes: every run inside the cut
  // size, and everything from the cut size to the original size. Ordered, disjoint. (After
  // Settle they include parts written early already.)
  std::vector<Span> OverwrittenSpans() const;

 private:
  // A part of a page, [begin, end), in bytes from the page's start.
  struct Range {
    uint16_t begin;
    uint16_t end;
  };
  static constexpr uint32_t MaxRanges = 16;
  struct Page {
    uint8_t bytes[PageSize];
    // The changed parts, ascending and apart; beyond MaxRanges the two closest are joined.
    uint32_t rangeCount = 0;
    Range ranges[MaxRanges];
  };
  // Notes [begin, end) of page as changed.
  static void MarkChanged(Page& page, uint32_t begin, uint32_t end);
  // Whether any page holds a change.
  bool AnyChange() const;

  // The page's bytes as the file holds them now, without pending writes.
  bool FillFromFile(platform::File& file, uint32_t page, uint8_t* bytes) const;

  // The pending page, or null.
  Page* PendingPage(uint32_t page) const {
    const uint32_t group = page / PagesPerGroup;
    return group < groups.size() && groups[group] ? (*groups[group])[page % PagesPerGroup].get()
                                                  : nullptr;
  }
  // Takes fresh in as the pending page of that number (which has none).
  void Keep(uint32_t page, std::unique_ptr<Page> fresh);
  // Calls visit(page number, page) for every pending page, in ascending order.
  template <typename Visit>
  void ForEachPage(Visit visit) const {
    for (size_t g = 0; g < groups.size(); ++g) {
      if (!groups[g]) continue;
      for (uint32_t i = 0; i < PagesPerGroup; ++i) {
        if (const Page* page = (*groups[g])[i].get()) {
          visit(static_cast<uint64_t>(g) * PagesPerGroup + i, *page);
        }
      }
    }
  }

  // By page number, in groups made as the first page of each is written, so that the table
  // follows what was written, not where: one write behind a sparse range of gibibytes costs one
  // group (4 KiB of pointers for 512 KiB of the file), not a pointer for every page before it.
  static constexpr uint32_t PagesPerGroup = 512;
  using Group = std::array<std::unique_ptr<Page>, PagesPerGroup>;
  std::vector<std::unique_ptr<Group>> groups;  // as far as the highest group written
  uint32_t heldPages = 0;                      // the pages that are not null
  uint32_t originalSize = 0;
  uint32_t baseSize = 0;
  uint32_t cutSize = 0;
  uint32_t size = 0;
};

// A store file read through a mapping of it or through a few windows of its bytes.
//
// Where the system can map the file, reads and views take the bytes from the mapping, which
// costs no copy and no system call, except for bytes written since where the mapping need not
// show writes made through the file, and for all of them after a cut, which drops it. The
// mapping is brought in stretch by stretch as reads reach it, so that a run reads only the parts
// of the file it looks at (a free extent, a sparse range stay on the disk), and a stretch the
// system cannot bring in is read through the file, whose failure is then told.
//
// Otherwise scans, which walk the chain and its records mostly forward through the file, read it
// through windows: each is filled by one read and then serves the blocks and records that lie in
// it, so a pass over the whole store costs a few dozen system calls and the same few pages of
// memory however large the file is. Reads far from the previous one (an index lookup that jumps)
// go to the disk as they are, so that they do not drag in a window each. Every write goes to the
// file and to the windows it overlaps alike.
//
// A failed call can be recorded as the run's failure under the store's path (NoteFailuresIn), so
// that every failure of the open file is told however deep in the pager it was met.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/file.h"
#include "store/pager/failure.h"

class CachedFile : public platform::File {
 public:
  // Wraps file, mapping it for reading at the first read when mapped is true. Null when its size
  // cannot be had.
  static std::unique_ptr<CachedFile> Wrap(std::unique_ptr<platform::File> file, bool mapped);
  // Records every failed call from now on in failure (which must outlive this) under path.
  void NoteFailuresIn(Failure& failure, const std::string& path) {
    sink = &failure;
    sinkPath = path;
  }

  bool ReadAt(uint32_t offset, uint8_t* data, uint32_t count) override;
  // Points bytes at the count bytes at offset inside a window, filling one as ReadAt would,
  // so that a pass over the records can look at them where they lie (or points into the
  // mapping). The bytes stay valid until the next call of this file. False, having read nothing
  // ReadAt would not have read, when they do not lie wholly inside one window (or a window cannot
  // be filled): then ReadAt copies them.
  bool ViewInPlace(uint32_t offset, uint32_t count, const uint8_t*& bytes) {
    // A pass over a mapped store asks this for every record: the common case costs no call.
    if (count != 0 && InMapping(offset, static_cast<uint64_t>(offset) + count)) {
      refused = false;
      bytes = mapped + offset;
      return true;
    }
    return ViewOutsideMapping(offset, count, bytes);
  }
  // Asks the processor for the first bytes of the record at offset ahead of a ViewInPlace of them,
  // when the mapping holds them. Only a hint: it reads nothing, changes nothing and cannot fail.
  // Out of line on purpose: a function that only prefetches has no effect a compiler sees, and once
  // it judges one so, it may drop the calls to it.
  void Prefetch(uint32_t offset) const;
  bool WriteAt(uint32_t offset, const uint8_t* data, uint32_t count) override;
  // While on, reads are no part of the pass: what no window holds whole is read as it is, and
  // the windows stay as they were. The journal's copies of pages scattered over the store go so,
  // which would otherwise read a window each and push out the pass's own.
  void ReadAside(bool on) { aside = on; }
  bool Flush() override;
  bool GetSize(uint32_t& size) override;
  bool SetEnd(uint32_t size) override;
  // The file's reason for the last call that reached it; none after a read refused here.
  platform::SystemError LastError() const override;

  static constexpr uint32_t WindowSize = 32u << 10;
  static constexpr uint32_t WindowCount = 4;

 private:
  explicit CachedFile(std::unique_ptr<platform::File> inner) : file(std::move(inner)) {}

  struct Window {
    std::unique_ptr<uint8_t[]> bytes;  // WindowSize bytes once first used
    uint32_t start = 0;                // a multiple of WindowSize
    uint32_t filled = 0;               // bytes valid from start; 0: holds nothing
    uint64_t lastUse = 0;
  };

  // The window holding the byte at offset, or null.
  Window* WindowAt(uint32_t offset);
  // Fills the least recently used window with the part of the file around offset.
  Window* Fill(uint32_t offset);
  // The calls themselves, before their failures are noted.
  bool ReadThrough(uint32_t offset, uint8_t* data, uint32_t count);
  bool WriteThrough(uint32_t offset, const uint8_t* data, uint32_t count);
  bool SetEndThrough(uint32_t size);
  // Records what failed, with the file's reason, when failures are noted; false.
  bool Noted(const char* what);
  // Whether the mapping holds [offset, end) as the file does: mapped, brought in, and nothing
  // written there since that the mapping may not show.
  bool InMapping(uint32_t offset, uint64_t end) const {
    return mapped && end <= mappedSize &&
           (showsWrites || offset >= writtenEnd || end <= writtenBegin) && BroughtIn(offset, end);
  }
  // Whether every stretch of [offset, end) (end > offset) has been brought in.
  bool BroughtIn(uint32_t offset, uint64_t end) const {
    const uint32_t last = static_cast<uint32_t>((end - 1) >> StretchShift);
    for (uint32_t k = offset >> StretchShift; k <= last; ++k) {
      if ((broughtIn[k >> 6] >> (k & 63) & 1) == 0) return false;
    }
    return true;
  }
  // Brings the stretches of [offset, end) in that are not yet; false when one cannot be, which
  // is then never tried again.
  bool BringIn(uint32_t offset, uint64_t end);
  // ViewInPlace where the mapping does not answer: the first look, windows, refusals.
  bool ViewOutsideMapping(uint32_t offset, uint32_t count, const uint8_t*& bytes);
  // Maps the file at the first read, when that is wanted and nothing has been written yet; the
  // bytes at [offset, end) in the mapping, or null.
  const uint8_t* Mapped(uint32_t offset, uint64_t end);
  // Gives the mapping up for good, before the file is cut under it.
  void Unmap();
  // Whether a read at offset continues the pass of the previous reads (below).
  bool Nearby(uint32_t offset) const;
  // What a read of [offset, end) served by w leaves behind for the reads after it.
  void NoteUse(Window& w, uint64_t end);

  std::unique_ptr<platform::File> file;
  Failure* sink = nullptr;
  std::string sinkPath;
  std::unique_ptr<platform::MappedBytes> mapping;
  const uint8_t* mapped = nullptr;  // the mapping's bytes, null without one
  uint32_t mappedSize = 0;
  // Whether writes through the file show in the mapping at once (MappedBytes::ShowsWrites).
  bool showsWrites = false;
  // The mapping is brought in by stretches of 1 << StretchShift bytes: large enough that a pass
  // over a store asks for a few dozen of them, small enough that a run that looks at a few
  // records of a large sparse file reads little more than those. One bit a stretch, set once it
  // is in; refused marks those the system could not bring in, which are read through the file.
  static constexpr uint32_t StretchShift = 18;
  std::vector<uint64_t> broughtIn;
  std::vector<uint64_t> refusedStretches;
  // Every byte written since the mapping was made lies in [writtenBegin, writtenEnd): the
  // mapping need not show writes, so those bytes come from the file. A commit writes in
  // ascending order and reads only ahead of its writes, so its reads stay on the mapping.
  uint64_t writtenBegin = 0;
  uint64_t writtenEnd = 0;
  // Whether a mapping may still be made: asked for and not yet tried.
  bool mayMap = false;
  Window windows[WindowCount];
  Window* lastHit = nullptr;
  uint64_t uses = 0;
  uint32_t size = 0;
  uint64_t lastReadEnd = 0;
  bool anyRead = false;
  // After a failed write or cut the windows may no longer match the disk: they are not used again.
  bool valid = true;
  // The last call was a read past the end that never reached the file.
  bool refused = false;
  bool aside = false;  // ReadAside
};

// The windows over a store file.
#include "store/pager/cached_file.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

// A read that begins within this distance of where the previous one ended is taken as part of a
// pass over the file, and worth a window.
constexpr uint64_t NearbyDistance = 2ull * CachedFile::WindowSize;

}  // namespace

std::unique_ptr<CachedFile> CachedFile::Wrap(std::unique_ptr<platform::File> file, bool mapped) {
  uint32_t size = 0;
  if (!file->GetSize(size)) return nullptr;
  std::unique_ptr<CachedFile> cached(new CachedFile(std::move(file)));
  cached->size = size;
  cached->mayMap = mapped;
  return cached;
}

const uint8_t* CachedFile::Mapped(uint32_t offset, uint64_t end) {
  if (mayMap) {
    // One try: a file the system will not map is read through the windows from then on.
    mayMap = false;
    mapping = file->MapForReading(size);
    if (mapping) {
      mapped = mapping->Data();
      mappedSize = size;
      showsWrites = mapping->ShowsWrites();
      const size_t words = ((size_t{size} >> StretchShift) + 1 + 63) / 64;
      broughtIn.assign(words, 0);
      refusedStretches.assign(words, 0);
    }
  }
  if (!mapped || end > mappedSize || end <= offset || !BringIn(offset, end)) return nullptr;
  return InMapping(offset, end) ? mapped + offset : nullptr;
}

bool CachedFile::BringIn(uint32_t offset, uint64_t end) {
  const uint32_t last = static_cast<uint32_t>((end - 1) >> StretchShift);
  for (uint32_t k = offset >> StretchShift; k <= last; ++k) {
    const uint64_t bit = uint64_t{1} << (k & 63);
    if (broughtIn[k >> 6] & bit) continue;
    if (refusedStretches[k >> 6] & bit) return false;
    const uint32_t begin = k << StretchShift;
    const uint32_t length =
        static_cast<uint32_t>(std::min<uint64_t>(uint64_t{1} << StretchShift, mappedSize - begin));
    if (!mapping->BringIn(begin, length)) {
      refusedStretches[k >> 6] |= bit;
      return false;
    }
    broughtIn[k >> 6] |= bit;
  }
  return true;
}

void CachedFile::Unmap() {
  mayMap = false;
  mapped = nullptr;
  mapping.reset();
  mappedSize = 0;
  broughtIn.clear();
  refusedStretches.clear();
}

CachedFile::Window* CachedFile::WindowAt(uint32_t offset) {
  for (Window& w : windows) {
    if (w.filled != 0 && offset >= w.start && offset - w.start < w.filled) return &w;
  }
  return nullptr;
}

CachedFile::Window* CachedFile::Fill(uint32_t offset) {
  Window* victim = &windows[0];
  for (Window& w : windows) {
    if (w.lastUse < victim->lastUse) victim = &w;
  }
  if (!victim->bytes) {
    victim->bytes.reset(new (std::nothrow) uint8_t[WindowSize]);
    if (!victim->bytes) return nullptr;
  }
  victim->filled = 0;
  const uint32_t start = offset - offset % WindowSize;
  const uint32_t length = std::min<uint32_t>(WindowSize, size - start);
  if (!file->ReadAt(start, victim->bytes.get(), length)) return nullptr;
  victim->start = start;
  victim->filled = length;
  return victim;
}

bool CachedFile::Nearby(uint32_t offset) const {
  return !anyRead ||
         (offset + NearbyDistance >= lastReadEnd && offset <= lastReadEnd + NearbyDistance);
}

void CachedFile::NoteUse(Window& w, uint64_t end) {
  w.lastUse = ++uses;
  lastHit = &w;
  lastReadEnd = end;
}

bool CachedFile::ReadThrough(uint32_t offset, uint8_t* data, uint32_t count) {
  refused = false;
  if (!valid) return file->ReadAt(offset, data, count);
  const uint64_t end = static_cast<uint64_t>(offset) + count;
  if (end > size) {
    refused = true;
    return false;
  }
  if (const uint8_t* from = Mapped(offset, end)) {
    std::memcpy(data, from, count);
    return true;
  }
  // Most reads fall in the window the previous one used.
  Window* hot = lastHit;
  if (hot && hot->filled != 0 && offset >= hot->start &&
      end <= static_cast<uint64_t>(hot->start) + hot->filled) {
    std::memcpy(data, hot->bytes.get() + (offset - hot->start), count);
    hot->lastUse = ++uses;
    lastReadEnd = end;
    return true;
  }
  if (aside) {
    const Window* w = WindowAt(offset);
    if (w && end <= static_cast<uint64_t>(w->start) + w->filled) {
      std::memcpy(data, w->bytes.get() + (offset - w->start), count);
      return true;
    }
    return file->ReadAt(offset, data, count);
  }
  const bool nearby = Nearby(offset);
  anyRead = true;
  lastReadEnd = end;
  while (count > 0) {
    Window* w = WindowAt(offset);
    if (!w && (!nearby || count >= WindowSize)) return file->ReadAt(offset, data, count);
    if (!w) w = Fill(offset);
    if (!w) return file->ReadAt(offset, data, count);
    w->lastUse = ++uses;
    lastHit = w;
    const uint32_t n = std::min(count, w->start + w->filled - offset);
    std::memcpy(data, w->bytes.get() + (offset - w->start), n);
    data += n;
    offset += n;
    count -= n;
  }
  return true;
}

bool CachedFile::ViewOutsideMapping(uint32_t offset, uint32_t count, const uint8_t*& bytes) {
  // Whatever is refused here leaves the windows and the pass as they were, so that the ReadAt
  // that follows does exactly what it would have done alone.
  if (!valid || count == 0) return false;
  const uint64_t end = static_cast<uint64_t>(offset) + count;
  if (end > size) return false;
  if (const uint8_t* from = Mapped(offset, end)) {
    refused = false;
    bytes = from;
    return true;
  }
  if (count >= WindowSize) return false;
  Window* w = WindowAt(offset);
  if (!w) {
    // ReadAt fills the window around offset only for a read that continues the pass; one that
    // reaches into the next window would take two.
    const uint32_t start = offset - offset % WindowSize;
    if (!Nearby(offset) || end > static_cast<uint64_t>(start) + WindowSize) return false;
    refused = false;
    w = Fill(offset);
    if (!w) return false;
    anyRead = true;
  }
  if (end > static_cast<uint64_t>(w->start) + w->filled) return false;
  refused = false;
  anyRead = true;
  NoteUse(*w, end);
  bytes = w->bytes.get() + (offset - w->start);
  return true;
}

bool CachedFile::WriteThrough(uint32_t offset, const uint8_t* data, uint32_t count) {
  refused = false;
  // A mapping made after a write might or might not show it: none is made from now on.
  mayMap = false;
  if (count > 0) {
    const uint64_t end = static_cast<uint64_t>(offset) + count;
    writtenBegin = writtenEnd == 0 ? offset : std::min<uint64_t>(writtenBegin, offset);
    writtenEnd = std::max(writtenEnd, end);
  }
  if (!file->WriteAt(offset, data, count)) {
    valid = false;
    Unmap();
    return false;
  }
  const uint64_t end = static_cast<uint64_t>(offset) + count;
  for (Window& w : windows) {
    const uint64_t from = std::max<uint64_t>(offset, w.start);
    const uint64_t to = std::min<uint64_t>(end, static_cast<uint64_t>(w.start) + w.filled);
    if (from < to) std::memcpy(w.bytes.get() + (from - w.start), data + (from - offset), to - from);
  }
  if (end > size) size = static_cast<uint32_t>(end);
  return true;
}

bool CachedFile::ReadAt(uint32_t offset, uint8_t* data, uint32_t count) {
  if (ReadThrough(offset, data, count)) return true;
  if (LastError().Known()) return Noted("cannot read");
  // A read the system did not fail ran into the end of the file. The store holds its file, so
  // nobody cut it meanwhile: what sent the read there is a block link or an entry of the file's
  // own.
  if (sink)
    NoteDamage(sink, "is a damaged store: its index points past the end of the file", sinkPath);
  return false;
}

void CachedFile::Prefetch(uint32_t offset) const {
  if (!mapped || offset >= mappedSize) return;
  __builtin_prefetch(mapped + offset);
  // The first 32 bytes, which a comparison takes in at once, may reach into the next line.
  if (offset + 31 < mappedSize) __builtin_prefetch(mapped + offset + 31);
}

bool CachedFile::WriteAt(uint32_t offset, const uint8_t* data, uint32_t count) {
  return WriteThrough(offset, data, count) || Noted("cannot write");
}

bool CachedFile::SetEnd(uint32_t newSize) {
  return SetEndThrough(newSize) || Noted("cannot change its size");
}

bool CachedFile::Flush() {
  refused = false;
  return file->Flush() || Noted("cannot flush");
}

bool CachedFile::GetSize(uint32_t& fileSize) {
  refused = false;
  if (!valid) return file->GetSize(fileSize) || Noted("cannot get its size");
  fileSize = size;
  return true;
}

bool CachedFile::Noted(const char* what) {
  if (sink) NoteFailure(sink, what, sinkPath, LastError());
  return false;
}

bool CachedFile::SetEndThrough(uint32_t newSize) {
  refused = false;
  // A look at a page the cut took away would stop the process; a mapping that shows writes
  // stays over a file that grows, its old bytes still the file's.
  if (!showsWrites || newSize < mappedSize) Unmap();
  if (!file->SetEnd(newSize)) {
    // Once the file's end is in doubt, every read goes to the file as it is.
    valid = false;
    Unmap();
    return false;
  }
  // Bytes a window holds behind the new end are gone; space grown later reads from the file.
  for (Window& w : windows) {
    if (w.start >= newSize) {
      w.filled = 0;
    } else {
      w.filled = std::min(w.filled, newSize - w.start);
    }
  }
  size = newSize;
  return true;
}

platform::SystemError CachedFile::LastError() const {
  return refused ? platform::SystemError{} : file->LastError();
}

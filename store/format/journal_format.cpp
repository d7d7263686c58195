// Coding the rollback journal's bytes and its checksum.
#include "store/format/journal_format.h"

#include <algorithm>
#include <cstring>

#include "store/format/little_endian.h"

namespace rollback_journal {
namespace {

// Eight bytes a step, so that sealing a journal of megabytes costs little next to writing it.
// Fed a part's bytes in order, in pieces of any size (PartChecksum leaves out the checksum's own
// bytes).
class ChecksumStream {
 public:
  void Feed(const uint8_t* data, size_t n) {
    size_t i = 0;
    for (; i < n && filled != 0; ++i) Take(data[i]);
    for (; i + 8 <= n; i += 8) {
      Mix(static_cast<uint64_t>(LoadU32(data + i)) | static_cast<uint64_t>(LoadU32(data + i + 4))
                                                         << 32);
    }
    for (; i < n; ++i) Take(data[i]);
  }
  uint64_t Finish(uint64_t totalSize) {
    Mix(word ^ (totalSize << 56));
    return hash;
  }

 private:
  void Take(uint8_t byte) {
    word |= static_cast<uint64_t>(byte) << (8 * filled);
    if (++filled == 8) {
      Mix(word);
      word = 0;
      filled = 0;
    }
  }
  void Mix(uint64_t w) {
    hash ^= w;
    hash *= 0x100000001B3ull;
    hash ^= hash >> 29;
  }
  uint64_t hash = 0xCBF29CE484222325ull;
  uint64_t word = 0;
  uint32_t filled = 0;
};

// Where a part's header holds its checksum.
uint32_t SealAt(bool firstPart) { return firstPart ? 16 : 8; }

// Feeds a part's bytes to sum, the checksum's own eight bytes left out; a later part starts from
// the checksum of the part before it.
class PartChecksum {
 public:
  PartChecksum(bool firstPart, uint64_t previous) : sealAt(SealAt(firstPart)) {
    if (!firstPart) {
      uint8_t seed[8];
      StoreU32(seed, static_cast<uint32_t>(previous));
      StoreU32(seed + 4, static_cast<uint32_t>(previous >> 32));
      sum.Feed(seed, 8);
    }
  }
  // The part's next n bytes.
  void Feed(const uint8_t* data, uint64_t n) {
    const uint64_t end = fed + n;
    if (fed < sealAt) {
      sum.Feed(data, static_cast<size_t>(std::min<uint64_t>(end, sealAt) - fed));
    }
    const uint64_t from = std::max<uint64_t>(fed, sealAt + 8);
    if (end > from) sum.Feed(data + (from - fed), static_cast<size_t>(end - from));
    fed = end;
  }
  uint64_t Finish() { return sum.Finish(fed); }

 private:
  const uint32_t sealAt;
  ChecksumStream sum;
  uint64_t fed = 0;
};

// The checksum of a whole part made by bytes, each piece handed to write on the way when given.
bool PartSeal(JournalBytes& bytes, bool firstPart, uint64_t previous, uint64_t& checksum,
              const PartWriter* write = nullptr) {
  PartChecksum sum(firstPart, previous);
  const uint64_t total = bytes.Size();
  std::vector<uint8_t> piece(static_cast<size_t>(std::min<uint64_t>(total, 64u << 10)));
  for (uint64_t offset = 0; offset < total;) {
    const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(piece.size(), total - offset));
    if (!bytes.Next(piece.data(), n)) return false;
    sum.Feed(piece.data(), n);
    if (write && !(*write)(static_cast<uint32_t>(offset), piece.data(), n)) return false;
    offset += n;
  }
  checksum = sum.Finish();
  return true;
}

void StoreSeal(uint8_t* at, uint64_t sum) {
  StoreU32(at, static_cast<uint32_t>(sum));
  StoreU32(at + 4, static_cast<uint32_t>(sum >> 32));
}

std::vector<Extent> ExtentsOf(const std::vector<SavedSpan>& spans) {
  std::vector<Extent> extents;
  for (const SavedSpan& span : spans) {
    extents.push_back(Extent{span.offset, static_cast<uint32_t>(span.bytes.size())});
  }
  return extents;
}

}  // namespace

JournalBytes::JournalBytes(const SpanReader& reader, uint32_t originalSize,
                           const std::vector<Extent>& extents, uint64_t checksum)
    : read(reader), spans(extents) {
  StoreU32(header, JournalMagic);
  StoreU32(header + 4, JournalVersion);
  StoreU32(header + 8, originalSize);
  StoreU32(header + 12, static_cast<uint32_t>(spans.size()));
  StoreSeal(header + 16, checksum);
}

JournalBytes::JournalBytes(const SpanReader& reader, const std::vector<Extent>& extents,
                           uint64_t checksum)
    : read(reader), spans(extents), headerSize(LaterPartHeaderSize) {
  StoreU32(header, LaterPartMagic);
  StoreU32(header + 4, static_cast<uint32_t>(spans.size()));
  StoreSeal(header + 8, checksum);
}

uint64_t JournalBytes::Size() const {
  uint64_t total = headerSize;
  for (const Extent& extent : spans) total += 8 + static_cast<uint64_t>(extent.length);
  return total;
}

bool JournalBytes::Next(uint8_t* out, uint32_t n) {
  while (n > 0) {
    if (span >= static_cast<int64_t>(spans.size())) return false;
    uint32_t taken = 0;
    if (span < 0) {
      taken = std::min(n, headerSize - at);
      std::memcpy(out, header + at, taken);
    } else {
      const Extent& extent = spans[static_cast<size_t>(span)];
      if (at < 8) {
        uint8_t spanHeader[8];
        StoreU32(spanHeader, extent.offset);
        StoreU32(spanHeader + 4, extent.length);
        taken = std::min(n, 8 - at);
        std::memcpy(out, spanHeader + at, taken);
      } else {
        taken = std::min(n, extent.length - (at - 8));
        if (!read(static_cast<size_t>(span), at - 8, out, taken)) return false;
      }
    }
    out += taken;
    n -= taken;
    at += taken;
    // Step past every part that is done (spans of no bytes included).
    while (span < static_cast<int64_t>(spans.size()) &&
           at == (span < 0 ? headerSize : 8 + spans[static_cast<size_t>(span)].length)) {
      ++span;
      at = 0;
    }
  }
  return true;
}

bool JournalChecksum(const SpanReader& read, uint32_t originalSize,
                     const std::vector<Extent>& spans, uint64_t& checksum) {
  JournalBytes sealing(read, originalSize, spans, 0);
  return PartSeal(sealing, true, 0, checksum);
}

bool LaterPartChecksum(const SpanReader& read, uint64_t previous, const std::vector<Extent>& spans,
                       uint64_t& checksum) {
  JournalBytes sealing(read, spans, 0);
  return PartSeal(sealing, false, previous, checksum);
}

bool WriteSealedPart(JournalBytes& bytes, bool firstPart, uint64_t previous,
                     const PartWriter& write, uint64_t& checksum) {
  if (!PartSeal(bytes, firstPart, previous, checksum, &write)) return false;
  uint8_t seal[8];
  StoreSeal(seal, checksum);
  return write(SealAt(firstPart), seal, sizeof seal);
}

uint64_t SealOf(const uint8_t* header, bool firstPart) {
  const uint8_t* at = header + SealAt(firstPart);
  return static_cast<uint64_t>(LoadU32(at)) | static_cast<uint64_t>(LoadU32(at + 4)) << 32;
}

std::vector<uint8_t> Encode(uint32_t originalSize, const std::vector<SavedSpan>& spans) {
  return EncodeParts(originalSize, {spans});
}

std::vector<uint8_t> EncodeParts(uint32_t originalSize,
                                 const std::vector<std::vector<SavedSpan>>& parts) {
  std::vector<uint8_t> bytes;
  uint64_t previous = 0;
  for (size_t p = 0; p < parts.size(); ++p) {
    const std::vector<SavedSpan>& spans = parts[p];
    const std::vector<Extent> extents = ExtentsOf(spans);
    const SpanReader read = [&spans](size_t k, uint32_t at, uint8_t* out, uint32_t n) {
      std::memcpy(out, spans[k].bytes.data() + at, n);
      return true;
    };
    const bool first = p == 0;
    uint64_t sum = 0;
    if (first) {
      JournalChecksum(read, originalSize, extents, sum);
    } else {
      LaterPartChecksum(read, previous, extents, sum);
    }
    JournalBytes part =
        first ? JournalBytes(read, originalSize, extents, sum) : JournalBytes(read, extents, sum);
    const size_t at = bytes.size();
    bytes.resize(at + static_cast<size_t>(part.Size()));
    part.Next(bytes.data() + at, static_cast<uint32_t>(part.Size()));
    previous = sum;
  }
  return bytes;
}

bool Decode(const std::vector<uint8_t>& bytes, uint32_t& originalSize,
            std::vector<SavedSpan>& spans) {
  const JournalReader read = [&bytes](uint32_t offset, uint8_t* out, uint32_t n) {
    std::memcpy(out, bytes.data() + offset, n);
    return true;
  };
  std::vector<SavedSpan> found;
  const auto keep = [&bytes, &found](const SpanPlace& place) {
    found.push_back(SavedSpan{
        place.offset,
        std::vector<uint8_t>(bytes.begin() + place.at, bytes.begin() + place.at + place.length)});
    return true;
  };
  if (bytes.size() > 0xFFFFFFFFu || CheckJournal(read, static_cast<uint32_t>(bytes.size()),
                                                 originalSize, keep) != JournalCheck::Valid) {
    return false;
  }
  spans = std::move(found);
  return true;
}

namespace {

// Reads a journal forward through one window of bounded size, so that neither its size nor its
// number of spans decides how much memory a check takes.
class ForwardReader {
 public:
  ForwardReader(const JournalReader& reader, uint32_t fileSize)
      : read(reader), size(fileSize), window(std::min<uint32_t>(fileSize, 64u << 10)) {}

  // n bytes at offset (at or after the last ones asked for). False when they lie past the end or
  // cannot be read.
  bool Get(uint32_t offset, uint8_t* out, uint32_t n) {
    if (static_cast<uint64_t>(offset) + n > size) return false;
    while (n > 0) {
      if (offset < start || offset >= start + filled) {
        start = offset;
        filled = std::min<uint32_t>(static_cast<uint32_t>(window.size()), size - offset);
        if (!read(start, window.data(), filled)) {
          filled = 0;
          return false;
        }
      }
      const uint32_t taken = std::min(n, start + filled - offset);
      std::memcpy(out, window.data() + (offset - start), taken);
      out += taken;
      offset += taken;
      n -= taken;
    }
    return true;
  }

 private:
  const JournalReader& read;
  const uint32_t size;
  std::vector<uint8_t> window;
  uint32_t start = 0;
  uint32_t filled = 0;
};

}  // namespace

namespace {

// One part of a journal: its spans' heads from begin, count of them, up to end.
struct Part {
  uint32_t begin = 0;
  uint32_t count = 0;
  uint32_t end = 0;
};

enum class PartCheck { Whole, NotWhole, Unreadable };

// Walks the heads of count spans from at: each must lie inside the journal and name bytes inside
// the old size. end: where the part ends.
PartCheck WalkHeads(const JournalReader& read, uint32_t size, uint32_t at, uint32_t count,
                    uint32_t oldSize, uint32_t& end) {
  ForwardReader walk(read, size);
  for (uint32_t i = 0; i < count; ++i) {
    uint8_t head[8];
    if (size - at < 8) return PartCheck::NotWhole;
    if (!walk.Get(at, head, 8)) return PartCheck::Unreadable;
    const uint32_t offset = LoadU32(head);
    const uint32_t length = LoadU32(head + 4);
    at += 8;
    if (size - at < length || static_cast<uint64_t>(offset) + length > oldSize) {
      return PartCheck::NotWhole;
    }
    at += length;
  }
  end = at;
  return PartCheck::Whole;
}

// Whether the part of [start, end) whose header is header (headerSize bytes) holds the checksum
// of its bytes.
PartCheck CheckSeal(const JournalReader& read, uint32_t start, uint32_t end, const uint8_t* header,
                    uint32_t headerSize, bool firstPart, uint64_t previous) {
  PartChecksum sum(firstPart, previous);
  sum.Feed(header, headerSize);
  std::vector<uint8_t> piece;
  for (uint32_t at = start + headerSize; at < end;) {
    const uint32_t n = std::min<uint32_t>(end - at, 64u << 10);
    piece.resize(n);
    if (!read(at, piece.data(), n)) return PartCheck::Unreadable;
    sum.Feed(piece.data(), n);
    at += n;
  }
  return sum.Finish() == SealOf(header, firstPart) ? PartCheck::Whole : PartCheck::NotWhole;
}

// Whether the part at start, whose header (headerSize bytes) says it holds count spans, is whole
// and sealed; part then says where its spans lie.
PartCheck CheckPart(const JournalReader& read, uint32_t size, uint32_t start, const uint8_t* header,
                    uint32_t headerSize, uint32_t count, bool firstPart, uint64_t previous,
                    uint32_t oldSize, Part& part) {
  part = Part{start + headerSize, count, 0};
  const PartCheck heads = WalkHeads(read, size, part.begin, count, oldSize, part.end);
  if (heads != PartCheck::Whole) return heads;
  return CheckSeal(read, start, part.end, header, headerSize, firstPart, previous);
}

}  // namespace

JournalCheck CheckJournal(const JournalReader& read, uint32_t size, uint32_t& originalSize,
                          const std::function<bool(const SpanPlace&)>& visit) {
  if (size < JournalHeaderSize) return JournalCheck::NotAJournal;
  uint8_t header[JournalHeaderSize];
  if (!read(0, header, JournalHeaderSize)) return JournalCheck::Unreadable;
  if (LoadU32(header) != JournalMagic || LoadU32(header + 4) != JournalVersion) {
    return JournalCheck::NotAJournal;
  }
  const uint32_t oldSize = LoadU32(header + 8);
  std::vector<Part> parts(1);
  // The first part must be whole: it was published whole before the store was touched.
  switch (CheckPart(read, size, 0, header, JournalHeaderSize, LoadU32(header + 12), true, 0,
                    oldSize, parts[0])) {
    case PartCheck::Whole:
      break;
    case PartCheck::NotWhole:
      return JournalCheck::NotAJournal;
    case PartCheck::Unreadable:
      return JournalCheck::Unreadable;
  }
  // Later parts count up to the first that is not whole and sealed.
  uint64_t previous = SealOf(header, true);
  for (uint32_t at = parts.back().end; size - at >= LaterPartHeaderSize;) {
    uint8_t partHeader[LaterPartHeaderSize];
    if (!read(at, partHeader, LaterPartHeaderSize)) return JournalCheck::Unreadable;
    if (LoadU32(partHeader) != LaterPartMagic) break;
    Part part;
    const PartCheck check = CheckPart(read, size, at, partHeader, LaterPartHeaderSize,
                                      LoadU32(partHeader + 4), false, previous, oldSize, part);
    if (check == PartCheck::Unreadable) return JournalCheck::Unreadable;
    if (check == PartCheck::NotWhole) break;
    parts.push_back(part);
    previous = SealOf(partHeader, false);
    at = part.end;
  }
  // Every part is checked before any span is handed out: what is obeyed is obeyed whole.
  if (visit) {
    for (size_t p = parts.size(); p-- > 0;) {
      ForwardReader walk(read, size);
      uint32_t at = parts[p].begin;
      for (uint32_t i = 0; i < parts[p].count; ++i) {
        uint8_t head[8];
        if (!walk.Get(at, head, 8)) return JournalCheck::Unreadable;
        const SpanPlace place{LoadU32(head), LoadU32(head + 4), at + 8};
        if (!visit(place)) return JournalCheck::Unreadable;
        at = place.at + place.length;
      }
    }
  }
  originalSize = oldSize;
  return JournalCheck::Valid;
}

void RetiredHeader(uint8_t* header) { std::memset(header, 0, JournalHeaderSize); }

}  // namespace rollback_journal

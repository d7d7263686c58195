// Coding the rollback journal's bytes and its checksum.
#include "store/format/journal_format.h"

#include <algorithm>
#include <cstring>

#include "store/format/little_endian.h"

namespace rollback_journal {
namespace {

// Eight bytes a step, so that sealing a journal of megabytes costs little next to writing it.
// Fed the journal's bytes in order, in pieces of any size: bytes 0..15, then everything from 24
// on (the checksum itself, at 16..23, is left out).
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

uint64_t Checksum(const std::vector<uint8_t>& bytes) {
  ChecksumStream sum;
  sum.Feed(bytes.data(), 16);
  sum.Feed(bytes.data() + JournalHeaderSize, bytes.size() - JournalHeaderSize);
  return sum.Finish(bytes.size());
}

// Puts the checksum of a journal's other bytes into its bytes 16..23.
void Seal(std::vector<uint8_t>& bytes) {
  const uint64_t sum = Checksum(bytes);
  StoreU32(&bytes[16], static_cast<uint32_t>(sum));
  StoreU32(&bytes[20], static_cast<uint32_t>(sum >> 32));
}

}  // namespace

JournalBytes::JournalBytes(const SpanReader& reader, uint32_t originalSize,
                           const std::vector<Extent>& extents, uint64_t checksum)
    : read(reader), spans(extents) {
  StoreU32(header, JournalMagic);
  StoreU32(header + 4, JournalVersion);
  StoreU32(header + 8, originalSize);
  StoreU32(header + 12, static_cast<uint32_t>(spans.size()));
  StoreU32(header + 16, static_cast<uint32_t>(checksum));
  StoreU32(header + 20, static_cast<uint32_t>(checksum >> 32));
}

uint64_t JournalBytes::Size() const {
  uint64_t total = JournalHeaderSize;
  for (const Extent& extent : spans) total += 8 + static_cast<uint64_t>(extent.length);
  return total;
}

bool JournalBytes::Next(uint8_t* out, uint32_t n) {
  while (n > 0) {
    uint32_t taken = 0;
    if (span < 0) {
      taken = std::min(n, JournalHeaderSize - at);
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
           at == (span < 0 ? JournalHeaderSize : 8 + spans[static_cast<size_t>(span)].length)) {
      ++span;
      at = 0;
    }
    if (span >= static_cast<int64_t>(spans.size()) && n > 0) return false;
  }
  return true;
}

bool JournalChecksum(const SpanReader& read, uint32_t originalSize,
                     const std::vector<Extent>& spans, uint64_t& checksum) {
  ChecksumStream sum;
  JournalBytes sealing(read, originalSize, spans, 0);
  const uint64_t total = sealing.Size();
  std::vector<uint8_t> piece(static_cast<size_t>(std::min<uint64_t>(total, 64u << 10)));
  for (uint64_t offset = 0; offset < total;) {
    const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(piece.size(), total - offset));
    if (!sealing.Next(piece.data(), n)) return false;
    // Bytes 16..23 hold the checksum and are not part of it.
    const uint64_t end = offset + n;
    if (offset < 16)
      sum.Feed(piece.data(), static_cast<size_t>(std::min<uint64_t>(end, 16) - offset));
    if (end > JournalHeaderSize) {
      const uint64_t from = std::max<uint64_t>(offset, JournalHeaderSize);
      sum.Feed(piece.data() + (from - offset), static_cast<size_t>(end - from));
    }
    offset = end;
  }
  checksum = sum.Finish(total);
  return true;
}

std::vector<uint8_t> Encode(uint32_t originalSize, const std::vector<SavedSpan>& spans) {
  std::vector<Extent> extents;
  for (const SavedSpan& span : spans) {
    extents.push_back(Extent{span.offset, static_cast<uint32_t>(span.bytes.size())});
  }
  const SpanReader read = [&spans](size_t k, uint32_t at, uint8_t* out, uint32_t n) {
    std::memcpy(out, spans[k].bytes.data() + at, n);
    return true;
  };
  JournalBytes journal(read, originalSize, extents, 0);
  std::vector<uint8_t> bytes(static_cast<size_t>(journal.Size()));
  journal.Next(bytes.data(), static_cast<uint32_t>(bytes.size()));
  Seal(bytes);
  return bytes;
}

bool Decode(const std::vector<uint8_t>& bytes, uint32_t& originalSize,
            std::vector<SavedSpan>& spans) {
  if (bytes.size() < JournalHeaderSize || LoadU32(&bytes[0]) != JournalMagic ||
      LoadU32(&bytes[4]) != JournalVersion) {
    return false;
  }
  const uint64_t sum = Checksum(bytes);
  if (LoadU32(&bytes[16]) != static_cast<uint32_t>(sum) ||
      LoadU32(&bytes[20]) != static_cast<uint32_t>(sum >> 32)) {
    return false;
  }
  originalSize = LoadU32(&bytes[8]);
  const uint32_t count = LoadU32(&bytes[12]);
  spans.clear();
  size_t at = JournalHeaderSize;
  for (uint32_t i = 0; i < count; ++i) {
    if (bytes.size() - at < 8) return false;
    const uint32_t offset = LoadU32(&bytes[at]);
    const uint32_t length = LoadU32(&bytes[at + 4]);
    at += 8;
    if (bytes.size() - at < length || static_cast<uint64_t>(offset) + length > originalSize) {
      return false;
    }
    spans.push_back(
        SavedSpan{offset, std::vector<uint8_t>(bytes.begin() + at, bytes.begin() + at + length)});
    at += length;
  }
  return at == bytes.size();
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

  // Feeds [offset, end) to sum, a window at a time.
  bool Feed(ChecksumStream& sum, uint32_t offset, uint32_t end) {
    while (offset < end) {
      const uint32_t n = std::min<uint32_t>(static_cast<uint32_t>(window.size()), end - offset);
      start = offset;
      filled = 0;
      if (!read(offset, window.data(), n)) return false;
      filled = n;
      sum.Feed(window.data(), n);
      offset += n;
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

JournalCheck CheckJournal(const JournalReader& read, uint32_t size, uint32_t& originalSize,
                          const std::function<bool(const SpanPlace&)>& visit) {
  if (size < JournalHeaderSize) return JournalCheck::NotAJournal;
  ForwardReader reader(read, size);
  uint8_t header[JournalHeaderSize];
  if (!reader.Get(0, header, JournalHeaderSize)) return JournalCheck::Unreadable;
  if (LoadU32(header) != JournalMagic || LoadU32(header + 4) != JournalVersion) {
    return JournalCheck::NotAJournal;
  }
  ChecksumStream sum;
  sum.Feed(header, 16);
  if (!reader.Feed(sum, JournalHeaderSize, size)) return JournalCheck::Unreadable;
  const uint64_t expected = sum.Finish(size);
  if (LoadU32(header + 16) != static_cast<uint32_t>(expected) ||
      LoadU32(header + 20) != static_cast<uint32_t>(expected >> 32)) {
    return JournalCheck::NotAJournal;
  }
  const uint32_t oldSize = LoadU32(header + 8);
  const uint32_t count = LoadU32(header + 12);
  // Every span is checked before any is handed out: a journal is obeyed whole or not at all.
  for (int pass = 0; pass < (visit ? 2 : 1); ++pass) {
    ForwardReader walk(read, size);
    uint32_t at = JournalHeaderSize;
    for (uint32_t i = 0; i < count; ++i) {
      uint8_t head[8];
      if (size - at < 8) return JournalCheck::NotAJournal;
      if (!walk.Get(at, head, 8)) return JournalCheck::Unreadable;
      const SpanPlace place{LoadU32(head), LoadU32(head + 4), at + 8};
      if (size - place.at < place.length ||
          static_cast<uint64_t>(place.offset) + place.length > oldSize) {
        return JournalCheck::NotAJournal;
      }
      if (pass == 1 && !visit(place)) return JournalCheck::Unreadable;
      at = place.at + place.length;
    }
    if (at != size) return JournalCheck::NotAJournal;
  }
  originalSize = oldSize;
  return JournalCheck::Valid;
}

void RetiredHeader(uint8_t* header) { std::memset(header, 0, JournalHeaderSize); }

}  // namespace rollback_journal

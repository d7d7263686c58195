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
      Mix(static_cast<uint64_t>(LoadU32(data + i)) |
          static_cast<uint64_t>(LoadU32(data + i + 4)) << 32);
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
    if (offset < 16) sum.Feed(piece.data(), static_cast<size_t>(std::min<uint64_t>(end, 16) - offset));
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
    if (bytes.size() - at < length ||
        static_cast<uint64_t>(offset) + length > originalSize) {
      return false;
    }
    spans.push_back(SavedSpan{offset, std::vector<uint8_t>(bytes.begin() + at,
                                                           bytes.begin() + at + length)});
    at += length;
  }
  return at == bytes.size();
}

}  // namespace rollback_journal

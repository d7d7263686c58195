// Encoding, checking and applying the rollback journal.
//
//   offset 0   "TVXJ" (0x4A585654)
//          4   version, 1
//          8   the store's size before the transaction
//         12   number of saved spans
//         16   checksum, low word   (64-bit, over bytes 0..15 and 24..end, eight at a time)
//         20   checksum, high word
//         24   spans: offset, length, then length original bytes; each inside the old size
#include "store/rollback_journal.h"

#include <algorithm>
#include <cstring>
#include <functional>

#include "store/little_endian.h"

namespace rollback_journal {
namespace {

constexpr uint32_t Magic = 0x4A585654u;
constexpr uint32_t Version = 1;
constexpr uint32_t HeaderSize = 24;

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
  sum.Feed(bytes.data() + HeaderSize, bytes.size() - HeaderSize);
  return sum.Finish(bytes.size());
}

// Where a journal's span bytes come from: n bytes from position at within span k.
using SpanReader = std::function<bool(size_t k, uint32_t at, uint8_t* out, uint32_t n)>;

// A journal's bytes made in order, its spans' original bytes read as they come.
class JournalBytes {
 public:
  JournalBytes(const SpanReader& read, uint32_t originalSize, const std::vector<Extent>& spans,
               uint64_t checksum)
      : read(read), spans(spans) {
    StoreU32(header, Magic);
    StoreU32(header + 4, Version);
    StoreU32(header + 8, originalSize);
    StoreU32(header + 12, static_cast<uint32_t>(spans.size()));
    StoreU32(header + 16, static_cast<uint32_t>(checksum));
    StoreU32(header + 20, static_cast<uint32_t>(checksum >> 32));
  }

  uint64_t Size() const {
    uint64_t total = HeaderSize;
    for (const Extent& span : spans) total += 8 + static_cast<uint64_t>(span.length);
    return total;
  }

  // The next n bytes of the journal. False when the store cannot be read.
  bool Next(uint8_t* out, uint32_t n) {
    while (n > 0) {
      uint32_t taken = 0;
      if (span < 0) {
        taken = std::min(n, HeaderSize - at);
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
             at == (span < 0 ? HeaderSize : 8 + spans[static_cast<size_t>(span)].length)) {
        ++span;
        at = 0;
      }
      if (span >= static_cast<int64_t>(spans.size()) && n > 0) return false;
    }
    return true;
  }

 private:
  const SpanReader& read;
  const std::vector<Extent>& spans;
  uint8_t header[HeaderSize] = {};
  int64_t span = -1;  // -1: the header
  uint32_t at = 0;    // within the header, or within the span's 8-byte head and its bytes
};

}  // namespace

std::string PathFor(const std::string& storePath) { return storePath + "-journal"; }

namespace {

// Lays out the header and the span headers for spans of the given offsets and lengths, leaving
// each span's bytes zero for the caller to fill at SpanAt.
void Seal(std::vector<uint8_t>& bytes) {
  const uint64_t sum = Checksum(bytes);
  StoreU32(&bytes[16], static_cast<uint32_t>(sum));
  StoreU32(&bytes[20], static_cast<uint32_t>(sum >> 32));
}

}  // namespace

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

bool Publish(platform::Env& env, const std::string& journalPath, platform::File& store,
             uint32_t originalSize, const std::vector<Extent>& spans, platform::OpenError& error) {
  // Two passes over the saved bytes, a piece at a time: the first seals, the second writes.
  const SpanReader read = [&store, &spans](size_t k, uint32_t at, uint8_t* out, uint32_t n) {
    return store.ReadAt(spans[k].offset + at, out, n);
  };
  ChecksumStream sum;
  JournalBytes sealing(read, originalSize, spans, 0);
  const uint64_t total = sealing.Size();
  if (total > 0xFFFFFFFFu) {
    error = platform::OpenError::Other;
    return false;
  }
  std::vector<uint8_t> piece(static_cast<size_t>(std::min<uint64_t>(total, 64u << 10)));
  for (uint64_t offset = 0; offset < total;) {
    const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(piece.size(), total - offset));
    if (!sealing.Next(piece.data(), n)) {
      error = platform::OpenError::Other;
      return false;
    }
    // Bytes 16..23 hold the checksum and are not part of it.
    const uint64_t end = offset + n;
    if (offset < 16) sum.Feed(piece.data(), static_cast<size_t>(std::min<uint64_t>(end, 16) - offset));
    if (end > HeaderSize) {
      const uint64_t from = std::max<uint64_t>(offset, HeaderSize);
      sum.Feed(piece.data() + (from - offset), static_cast<size_t>(end - from));
    }
    offset = end;
  }
  JournalBytes writing(read, originalSize, spans, sum.Finish(total));
  return env.CreateNewFilled(journalPath, static_cast<uint32_t>(total),
                             [&writing](uint32_t, uint8_t* data, uint32_t n) {
                               return writing.Next(data, n);
                             },
                             error) != nullptr;
}

bool Decode(const std::vector<uint8_t>& bytes, uint32_t& originalSize,
            std::vector<SavedSpan>& spans) {
  if (bytes.size() < HeaderSize || LoadU32(&bytes[0]) != Magic || LoadU32(&bytes[4]) != Version) {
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
  size_t at = HeaderSize;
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

bool RollBack(platform::File& store, uint32_t originalSize, const std::vector<SavedSpan>& spans) {
  for (const SavedSpan& span : spans) {
    if (!span.bytes.empty() &&
        !store.WriteAt(span.offset, span.bytes.data(), static_cast<uint32_t>(span.bytes.size()))) {
      return false;
    }
  }
  return store.SetEnd(originalSize) && store.Flush();
}

namespace {

// The journal's bytes. False when it exists but cannot be read.
bool ReadJournal(platform::Env& env, const std::string& path, bool& found,
                 std::vector<uint8_t>& bytes) {
  platform::OpenError error = platform::OpenError::None;
  std::unique_ptr<platform::File> journal =
      env.OpenExisting(path, platform::OpenMode::ReadOnly, error);
  found = journal != nullptr || error != platform::OpenError::NotFound;
  if (!journal) return !found;
  uint32_t size = 0;
  if (!journal->GetSize(size)) return false;
  bytes.resize(size);
  return size == 0 || journal->ReadAt(0, bytes.data(), size);
}

}  // namespace

Recovery Recover(platform::Env& env, const std::string& storePath, platform::File& store) {
  const std::string path = PathFor(storePath);
  bool found = false;
  std::vector<uint8_t> bytes;
  if (!ReadJournal(env, path, found, bytes)) return Recovery::Failed;
  if (!found) return Recovery::Clean;
  uint32_t originalSize = 0;
  std::vector<SavedSpan> spans;
  // A journal that is not whole was never published complete, so the store is untouched.
  if (Decode(bytes, originalSize, spans) && !RollBack(store, originalSize, spans)) {
    return Recovery::Failed;
  }
  return env.RemoveFile(path) ? Recovery::RolledBack : Recovery::Failed;
}

bool Exists(platform::Env& env, const std::string& storePath) {
  platform::OpenError error = platform::OpenError::None;
  std::unique_ptr<platform::File> journal =
      env.OpenExisting(PathFor(storePath), platform::OpenMode::ReadOnly, error);
  return journal != nullptr || error != platform::OpenError::NotFound;
}

}  // namespace rollback_journal

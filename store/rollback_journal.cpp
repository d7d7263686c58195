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

#include "store/little_endian.h"

namespace rollback_journal {
namespace {

constexpr uint32_t Magic = 0x4A585654u;
constexpr uint32_t Version = 1;
constexpr uint32_t HeaderSize = 24;

// Eight bytes a step, so that sealing a journal of megabytes costs little next to writing it.
uint64_t Checksum(const std::vector<uint8_t>& bytes) {
  uint64_t hash = 0xCBF29CE484222325ull;
  auto mix = [&hash](uint64_t word) {
    hash ^= word;
    hash *= 0x100000001B3ull;
    hash ^= hash >> 29;
  };
  mix(static_cast<uint64_t>(LoadU32(&bytes[0])) | static_cast<uint64_t>(LoadU32(&bytes[4])) << 32);
  mix(static_cast<uint64_t>(LoadU32(&bytes[8])) | static_cast<uint64_t>(LoadU32(&bytes[12])) << 32);
  size_t at = HeaderSize;
  for (; at + 8 <= bytes.size(); at += 8) {
    mix(static_cast<uint64_t>(LoadU32(&bytes[at])) |
        static_cast<uint64_t>(LoadU32(&bytes[at + 4])) << 32);
  }
  uint64_t tail = 0;
  for (size_t shift = 0; at < bytes.size(); ++at, shift += 8) {
    tail |= static_cast<uint64_t>(bytes[at]) << shift;
  }
  mix(tail ^ (static_cast<uint64_t>(bytes.size()) << 56));
  return hash;
}

}  // namespace

std::string PathFor(const std::string& storePath) { return storePath + "-journal"; }

namespace {

// Lays out the header and the span headers for spans of the given offsets and lengths, leaving
// each span's bytes zero for the caller to fill at SpanAt.
std::vector<uint8_t> Layout(uint32_t originalSize, const std::vector<Extent>& spans) {
  size_t total = HeaderSize;
  for (const Extent& span : spans) total += 8 + static_cast<size_t>(span.length);
  std::vector<uint8_t> bytes(total, 0);
  StoreU32(&bytes[0], Magic);
  StoreU32(&bytes[4], Version);
  StoreU32(&bytes[8], originalSize);
  StoreU32(&bytes[12], static_cast<uint32_t>(spans.size()));
  size_t at = HeaderSize;
  for (const Extent& span : spans) {
    StoreU32(&bytes[at], span.offset);
    StoreU32(&bytes[at + 4], span.length);
    at += 8 + static_cast<size_t>(span.length);
  }
  return bytes;
}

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
  std::vector<uint8_t> bytes = Layout(originalSize, extents);
  size_t at = HeaderSize;
  for (const SavedSpan& span : spans) {
    std::copy(span.bytes.begin(), span.bytes.end(), bytes.begin() + at + 8);
    at += 8 + span.bytes.size();
  }
  Seal(bytes);
  return bytes;
}

bool EncodeFrom(platform::File& store, uint32_t originalSize, const std::vector<Extent>& spans,
                std::vector<uint8_t>& journal) {
  journal = Layout(originalSize, spans);
  size_t at = HeaderSize;
  for (const Extent& span : spans) {
    if (span.length > 0 && !store.ReadAt(span.offset, journal.data() + at + 8, span.length)) {
      return false;
    }
    at += 8 + static_cast<size_t>(span.length);
  }
  Seal(journal);
  return true;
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

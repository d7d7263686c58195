// The rollback journal's bytes, with no file access: its layout, its checksum, and the coding of
// a whole journal to and from memory. The pager's rollback_journal.h writes and applies journals
// laid out this way.
//
//   offset 0   "TVXJ" (0x4A585654)
//          4   version, 1
//          8   the store's size before the transaction
//         12   number of saved spans
//         16   checksum, low word   (64-bit, over bytes 0..15 and 24..end, eight at a time)
//         20   checksum, high word
//         24   spans: offset, length, then length original bytes; each inside the old size
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace rollback_journal {

constexpr uint32_t JournalMagic = 0x4A585654u;
constexpr uint32_t JournalVersion = 1;
constexpr uint32_t JournalHeaderSize = 24;
constexpr uint32_t LaterPartMagic = 0x43585654u;
constexpr uint32_t LaterPartHeaderSize = 16;

struct SavedSpan {
  uint32_t offset;
  std::vector<uint8_t> bytes;
};

// A part of the store to be saved: length bytes at offset.
struct Extent {
  uint32_t offset;
  uint32_t length;
};

// Where a journal's span bytes come from: n bytes from position at within span k.
using SpanReader = std::function<bool(size_t k, uint32_t at, uint8_t* out, uint32_t n)>;

// A journal's bytes made in order, its spans' original bytes read through read as they come, so
// that a journal of most of a large store is never held whole.
class JournalBytes {
 public:
  // The first part: the journal as a commit that saves everything at once writes it.
  JournalBytes(const SpanReader& read, uint32_t originalSize, const std::vector<Extent>& spans,
               uint64_t checksum);
  // A later part.
  JournalBytes(const SpanReader& read, const std::vector<Extent>& spans, uint64_t checksum);

  uint64_t Size() const;
  // The part's header (JournalHeaderSize or LaterPartHeaderSize bytes).
  const uint8_t* Header() const { return header; }
  // The next n bytes of the part. False when a span's bytes cannot be read.
  bool Next(uint8_t* out, uint32_t n);

 private:
  const SpanReader& read;
  const std::vector<Extent>& spans;
  uint8_t header[JournalHeaderSize] = {};
  uint32_t headerSize = JournalHeaderSize;
  int64_t span = -1;  // -1: the header
  uint32_t at = 0;    // within the header, or within the span's 8-byte head and its bytes
};

// The checksum of the journal's first part of these spans, their bytes read through read a piece
// at a time. False when a read fails.
bool JournalChecksum(const SpanReader& read, uint32_t originalSize,
                     const std::vector<Extent>& spans, uint64_t& checksum);
// The checksum of a later part of these spans, after a part sealed with previous.
bool LaterPartChecksum(const SpanReader& read, uint64_t previous, const std::vector<Extent>& spans,
                       uint64_t& checksum);
// The checksum a part's header holds.
uint64_t SealOf(const uint8_t* header, bool firstPart);
// Where a part's bytes go: n bytes at position at within the part.
using PartWriter = std::function<bool(uint32_t at, const uint8_t* data, uint32_t n)>;
// Writes the part that bytes makes (made with checksum 0) through write a piece at a time, in
// one pass over its spans: the checksum, known only at the end, goes into its place in the
// header last, over the zeros written there first. checksum then holds it. False when a span
// cannot be read or a write fails.
bool WriteSealedPart(JournalBytes& bytes, bool firstPart, uint64_t previous,
                     const PartWriter& write, uint64_t& checksum);

// The journal's bytes: originalSize and the saved spans, sealed with a checksum.
std::vector<uint8_t> Encode(uint32_t originalSize, const std::vector<SavedSpan>& spans);
// A journal saved in parts: the first part's spans, then each later part's.
std::vector<uint8_t> EncodeParts(uint32_t originalSize,
                                 const std::vector<std::vector<SavedSpan>>& parts);

// Decodes a journal, as CheckJournal reads it: spans in the order they are to be put back (the
// last whole part's first). False for anything whose first part is not whole and intact (a torn
// or foreign file): such a journal was never complete, so the store was never touched under it.
bool Decode(const std::vector<uint8_t>& bytes, uint32_t& originalSize,
            std::vector<SavedSpan>& spans);

// Where the bytes of a journal on disk come from: n bytes at offset into out. False when they
// cannot be read.
using JournalReader = std::function<bool(uint32_t offset, uint8_t* out, uint32_t n)>;

// How far a journal of some size can be trusted.
enum class JournalCheck {
  Valid,        // whole and sealed, every span inside the store's old size: to be obeyed
  NotAJournal,  // torn, retired, foreign, or naming bytes outside the old size: never obeyed
  Unreadable,   // its bytes could not be read: nothing can be decided
};

// One span of a valid journal: the store's bytes [offset, offset + length) were saved at
// position at of the journal.
struct SpanPlace {
  uint32_t offset;
  uint32_t length;
  uint32_t at;
};

// Checks the journal of size bytes read through read, a bounded piece at a time whatever its
// size: the first part's header, checksum, and spans inside the old size, then every later part
// that is whole and sealed (the journal ends at the first that is not). Valid sets originalSize
// and calls visit (when given) for every span, the last part's first; visit returning false
// stops the walk and makes the result Unreadable.
JournalCheck CheckJournal(const JournalReader& read, uint32_t size, uint32_t& originalSize,
                          const std::function<bool(const SpanPlace&)>& visit = nullptr);

// The header that retires a journal: written over its first JournalHeaderSize bytes, it leaves a
// file that no check takes for a journal.
void RetiredHeader(uint8_t* header);

}  // namespace rollback_journal

// The whole-file check. It walks the chain with a visited set, reading a block a piece at a time,
// classifies every entry, then sorts every piece of owned space by position to find overlaps in
// one pass. A piece keeps only where it comes from; its words are made when it overlaps another,
// so that a large index costs a few numbers per entry.
#include "store/format/store_verifier.h"

#include <algorithm>
#include <cstring>
#include <unordered_set>
#include <vector>

namespace {

// The entries of a block read at a time.
constexpr uint32_t EntriesPerRead = 4096;

// Twenty bytes, as there is one for every entry of the chain: a piece lies inside the file (the
// walk keeps no block that does not) or starts there, and its end may lie beyond.
struct Piece {
  enum class What : uint8_t { Header, Block, Entry };
  uint32_t begin;
  uint32_t length;
  uint32_t block;  // the block's position (for a block or an entry)
  uint32_t slot;   // the entry's slot
  What what;
  uint64_t End() const { return uint64_t{begin} + length; }
};

// The record ids met so far, to find one that appears twice: open addressing with linear
// probing, FreeId marking an empty bucket (no record has that id), so that a chain of a million
// records costs a few bytes a record rather than a tree node each.
class IdSet {
 public:
  // False when id was in the set already.
  bool Insert(RecordId id) {
    if ((count + 1) * 2 > buckets.size()) Grow();
    const size_t mask = buckets.size() - 1;
    for (size_t i = Bucket(id);; i = (i + 1) & mask) {
      if (buckets[i] == id) return false;
      if (buckets[i] == FreeId) {
        buckets[i] = id;
        ++count;
        return true;
      }
    }
  }

 private:
  size_t Bucket(RecordId id) const {
    // Fibonacci hashing: the ids of one boot lie close together, and this spreads them.
    return static_cast<size_t>((id * 0x9E3779B97F4A7C15ull) >> (64 - bits));
  }
  void Grow() {
    std::vector<RecordId> old(buckets.size() < 64 ? 64 : buckets.size() * 2, FreeId);
    old.swap(buckets);
    bits = 0;
    while ((size_t{1} << bits) < buckets.size()) ++bits;
    count = 0;
    for (RecordId id : old) {
      if (id != FreeId) Insert(id);
    }
  }

  std::vector<RecordId> buckets;
  unsigned bits = 0;
  size_t count = 0;
};

std::string Hex(uint64_t value) {
  static const char digits[] = "0123456789ABCDEF";
  std::string text;
  do {
    text.insert(text.begin(), digits[value & 15]);
    value >>= 4;
  } while (value);
  return "0x" + text;
}

std::string EntryName(uint32_t slot, uint32_t block) {
  return "entry " + std::to_string(slot) + " of block at " + Hex(block);
}

std::string Describe(const Piece& piece) {
  switch (piece.what) {
    case Piece::What::Header:
      return "header";
    case Piece::What::Block:
      return "block at " + Hex(piece.block);
    case Piece::What::Entry:
      return EntryName(piece.slot, piece.block);
  }
  return "";
}

void Report(StoreReport& report, StoreProblemKind kind, uint64_t offset, std::string message) {
  report.problems.push_back(StoreProblem{kind, offset, std::move(message)});
}

}  // namespace

const char* StoreProblemKindName(StoreProblemKind kind) {
  switch (kind) {
    case StoreProblemKind::Header:
      return "header";
    case StoreProblemKind::ChainOutside:
      return "chain-outside";
    case StoreProblemKind::ChainLoop:
      return "chain-loop";
    case StoreProblemKind::Overlap:
      return "overlap";
    case StoreProblemKind::ExtentOutside:
      return "extent-outside";
    case StoreProblemKind::DuplicateId:
      return "duplicate-id";
    case StoreProblemKind::InvalidEntry:
      return "invalid-entry";
  }
  return "unknown";
}

bool VerifyStoreThrough(const StoreReader& read, uint64_t size, uint32_t baseOffset,
                        uint32_t signature, StoreReport& report) {
  report = StoreReport();
  const uint64_t headerEnd = static_cast<uint64_t>(baseOffset) + StoreHeaderSize;
  if (size < headerEnd) {
    Report(report, StoreProblemKind::Header, baseOffset, "file too short for a header");
    return true;
  }
  uint8_t headerBytes[StoreHeaderSize];
  if (!read(baseOffset, headerBytes, StoreHeaderSize)) return false;
  const StoreHeader header = DecodeHeader(headerBytes);
  report.header = header;
  if (header.magic != StoreMagic) {
    Report(report, StoreProblemKind::Header, baseOffset + 4, "wrong magic " + Hex(header.magic));
    return true;
  }
  if (header.signature != signature) {
    Report(report, StoreProblemKind::Header, baseOffset,
           "wrong signature " + Hex(header.signature));
    return true;
  }
  if (!IsValidEntriesPerBlock(header.entriesPerBlock)) {
    Report(report, StoreProblemKind::Header, baseOffset + 8,
           "unusable entries per block " + std::to_string(header.entriesPerBlock));
    return true;
  }
  const uint64_t blockSize = BlockSizeFor(header.entriesPerBlock);
  if (header.firstBlockOffset == 0 ||
      (header.firstBlockOffset >= baseOffset && header.firstBlockOffset < headerEnd)) {
    Report(report, StoreProblemKind::Header, baseOffset + 12,
           "first block offset " + Hex(header.firstBlockOffset) + " lies in the header");
    return true;
  }

  std::vector<Piece> pieces;
  pieces.push_back(Piece{baseOffset, StoreHeaderSize, 0, 0, Piece::What::Header});
  std::unordered_set<uint32_t> visited;
  IdSet ids;
  std::vector<uint8_t> bytes(BlockNextSize +
                             std::min(header.entriesPerBlock, EntriesPerRead) * IndexEntrySize);
  uint32_t position = header.firstBlockOffset;
  for (uint32_t blockNumber = 0; position != 0; ++blockNumber) {
    if (!visited.insert(position).second) {
      Report(report, StoreProblemKind::ChainLoop, position,
             "block " + std::to_string(blockNumber) + " at " + Hex(position) +
                 " was already passed: the chain loops");
      break;
    }
    if (position + blockSize > size) {
      if (blockNumber == 0) {
        Report(report, StoreProblemKind::Header, baseOffset + 12,
               "first block at " + Hex(position) + " reaches past the end of the file");
        return true;
      }
      Report(report, StoreProblemKind::ChainOutside, position,
             "block " + std::to_string(blockNumber) + " at " + Hex(position) +
                 " reaches past the end of the file");
      break;
    }
    report.headerReadable = true;
    ++report.blocks;
    pieces.push_back(
        Piece{position, static_cast<uint32_t>(blockSize), position, 0, Piece::What::Block});
    uint32_t next = 0;
    for (uint32_t first = 0; first < header.entriesPerBlock; first += EntriesPerRead) {
      const uint32_t count = std::min(header.entriesPerBlock - first, EntriesPerRead);
      // The first read takes the link with the entries; the later ones the entries alone, into
      // the same places, so that EntryOf finds them as in a whole block.
      const uint64_t from =
          first == 0 ? position
                     : position + BlockNextSize + static_cast<uint64_t>(first) * IndexEntrySize;
      const uint32_t n = (first == 0 ? BlockNextSize : 0) + count * IndexEntrySize;
      if (!read(from, bytes.data() + (first == 0 ? 0 : BlockNextSize), n)) return false;
      if (first == 0) next = BlockNextOf(bytes.data());
      for (uint32_t i = 0; i < count; ++i) {
        const uint32_t slot = first + i;
        const IndexEntry e = EntryOf(bytes.data(), i);
        const uint64_t where =
            position + BlockNextSize + static_cast<uint64_t>(slot) * IndexEntrySize;
        if (e.offset == 0) {
          if (e.id != FreeId) {
            Report(report, StoreProblemKind::InvalidEntry, where,
                   EntryName(slot, position) + ": record " + Hex(e.id) + " without an offset");
          } else if (e.length != 0) {
            Report(
                report, StoreProblemKind::InvalidEntry, where,
                EntryName(slot, position) + ": empty slot with length " + std::to_string(e.length));
          } else {
            ++report.emptySlots;
          }
          continue;
        }
        const uint64_t end = static_cast<uint64_t>(e.offset) + e.length;
        if (e.id == FreeId) {
          if (e.length == 0) {
            ++report.emptySlots;  // a freed record of length 0: holds no space
            continue;
          }
          ++report.freeExtents;
          report.freeBytes += e.length;
        } else {
          ++report.records;
          report.recordBytes += e.length;
          report.recordEntries.push_back(e);
          if (!ids.Insert(e.id)) {
            Report(report, StoreProblemKind::DuplicateId, where,
                   EntryName(slot, position) + ": record id " + Hex(e.id) + " appears twice");
          }
        }
        // A record of length 0 holds no bytes: where its offset points cannot be wrong. (The
        // store itself leaves one behind the end when a trim cuts the file below it.)
        if (e.length > 0 && end > size) {
          Report(report, StoreProblemKind::ExtentOutside, where,
                 EntryName(slot, position) + ": extent " + Hex(e.offset) + "+" +
                     std::to_string(e.length) + " reaches past the end of the file");
        }
        if (e.length)
          pieces.push_back(Piece{e.offset, e.length, position, slot, Piece::What::Entry});
      }
    }
    position = next;
  }

  std::sort(pieces.begin(), pieces.end(),
            [](const Piece& a, const Piece& b) { return a.begin < b.begin; });
  // Each piece is compared with the one reaching furthest among those before it.
  size_t furthest = 0;
  for (size_t i = 1; i < pieces.size(); ++i) {
    if (pieces[i].begin < pieces[furthest].End()) {
      Report(report, StoreProblemKind::Overlap, pieces[i].begin,
             Describe(pieces[i]) + " overlaps " + Describe(pieces[furthest]));
    }
    if (pieces[i].End() > pieces[furthest].End()) furthest = i;
  }
  return true;
}

StoreReport VerifyStore(const uint8_t* data, uint64_t size, uint32_t baseOffset,
                        uint32_t signature) {
  // The check asks only for bytes it has found inside [0, size), so a read of the image never
  // fails; one that would is refused rather than run past the image, and then shows as a
  // problem, so that a fault in the check can never pass for a sound store.
  const StoreReader read = [data, size](uint64_t offset, uint8_t* out, uint32_t n) {
    if (offset > size || n > size - offset) return false;
    if (n) std::memcpy(out, data + offset, n);
    return true;
  };
  StoreReport report;
  if (!VerifyStoreThrough(read, size, baseOffset, signature, report)) {
    Report(report, StoreProblemKind::Header, baseOffset,
           "the check asked for bytes outside the file");
  }
  return report;
}

// The whole-file check. It walks the chain with a visited set, classifies every entry, then sorts
// every piece of owned space by position to find overlaps in one pass.
#include "store/format/store_verifier.h"

#include <algorithm>
#include <set>
#include <unordered_set>

namespace {

struct Piece {
  uint64_t begin;
  uint64_t end;
  std::string what;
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

void Report(StoreReport& report, StoreProblemKind kind, uint64_t offset, std::string message) {
  report.problems.push_back(StoreProblem{kind, offset, std::move(message)});
}

}  // namespace

const char* StoreProblemKindName(StoreProblemKind kind) {
  switch (kind) {
    case StoreProblemKind::Header: return "header";
    case StoreProblemKind::ChainOutside: return "chain-outside";
    case StoreProblemKind::ChainLoop: return "chain-loop";
    case StoreProblemKind::Overlap: return "overlap";
    case StoreProblemKind::ExtentOutside: return "extent-outside";
    case StoreProblemKind::DuplicateId: return "duplicate-id";
    case StoreProblemKind::InvalidEntry: return "invalid-entry";
  }
  return "unknown";
}

StoreReport VerifyStore(const uint8_t* data, uint64_t size, uint32_t baseOffset,
                        uint32_t signature) {
  StoreReport report;
  const uint64_t headerEnd = static_cast<uint64_t>(baseOffset) + StoreHeaderSize;
  if (size < headerEnd) {
    Report(report, StoreProblemKind::Header, baseOffset, "file too short for a header");
    return report;
  }
  const StoreHeader header = DecodeHeader(data + baseOffset);
  report.header = header;
  if (header.magic != StoreMagic) {
    Report(report, StoreProblemKind::Header, baseOffset + 4, "wrong magic " + Hex(header.magic));
    return report;
  }
  if (header.signature != signature) {
    Report(report, StoreProblemKind::Header, baseOffset,
           "wrong signature " + Hex(header.signature));
    return report;
  }
  if (!IsValidEntriesPerBlock(header.entriesPerBlock)) {
    Report(report, StoreProblemKind::Header, baseOffset + 8,
           "unusable entries per block " + std::to_string(header.entriesPerBlock));
    return report;
  }
  const uint64_t blockSize = BlockSizeFor(header.entriesPerBlock);
  if (header.firstBlockOffset == 0 ||
      (header.firstBlockOffset >= baseOffset && header.firstBlockOffset < headerEnd)) {
    Report(report, StoreProblemKind::Header, baseOffset + 12,
           "first block offset " + Hex(header.firstBlockOffset) + " lies in the header");
    return report;
  }

  std::vector<Piece> pieces;
  pieces.push_back(Piece{baseOffset, headerEnd, "header"});
  std::unordered_set<uint32_t> visited;
  std::set<RecordId> ids;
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
        return report;
      }
      Report(report, StoreProblemKind::ChainOutside, position,
             "block " + std::to_string(blockNumber) + " at " + Hex(position) +
                 " reaches past the end of the file");
      break;
    }
    report.headerReadable = true;
    ++report.blocks;
    pieces.push_back(Piece{position, position + blockSize, "block at " + Hex(position)});
    const uint8_t* bytes = data + position;
    for (uint32_t slot = 0; slot < header.entriesPerBlock; ++slot) {
      const IndexEntry e = EntryOf(bytes, slot);
      const uint64_t where = position + BlockNextSize + static_cast<uint64_t>(slot) * IndexEntrySize;
      const std::string name = "entry " + std::to_string(slot) + " of block at " + Hex(position);
      if (e.offset == 0) {
        if (e.id != FreeId) {
          Report(report, StoreProblemKind::InvalidEntry, where,
                 name + ": record " + Hex(e.id) + " without an offset");
        } else if (e.length != 0) {
          Report(report, StoreProblemKind::InvalidEntry, where,
                 name + ": empty slot with length " + std::to_string(e.length));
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
        if (!ids.insert(e.id).second) {
          Report(report, StoreProblemKind::DuplicateId, where,
                 name + ": record id " + Hex(e.id) + " appears twice");
        }
      }
      // A record of length 0 holds no bytes: where its offset points cannot be wrong. (The
      // store itself leaves one behind the end when a trim cuts the file below it.)
      if (e.length > 0 && end > size) {
        Report(report, StoreProblemKind::ExtentOutside, where,
               name + ": extent " + Hex(e.offset) + "+" + std::to_string(e.length) +
                   " reaches past the end of the file");
      }
      if (e.length) pieces.push_back(Piece{e.offset, end, name});
    }
    position = BlockNextOf(bytes);
  }

  std::sort(pieces.begin(), pieces.end(),
            [](const Piece& a, const Piece& b) { return a.begin < b.begin; });
  // Each piece is compared with the one reaching furthest among those before it.
  size_t furthest = 0;
  for (size_t i = 1; i < pieces.size(); ++i) {
    if (pieces[i].begin < pieces[furthest].end) {
      Report(report, StoreProblemKind::Overlap, pieces[i].begin,
             pieces[i].what + " overlaps " + pieces[furthest].what);
    }
    if (pieces[i].end > pieces[furthest].end) furthest = i;
  }
  return report;
}

// A read-only check of a whole store file held in memory: the header, the chain, every entry and
// the space they describe. It never trusts the file: loops, blocks or extents outside the file
// and overlapping space are reported, not followed. Used by the tests after every change and by
// the companion's check and stat.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "store/format/store_format.h"

enum class StoreProblemKind {
  Header,          // the header is short, of another magic or signature, or its values are unusable
  ChainOutside,    // a block of the chain lies (partly) outside the file
  ChainLoop,       // the chain leads back to a block it has passed
  Overlap,         // two pieces of space (header, blocks, extents) overlap
  ExtentOutside,   // a record or free extent reaches past the end of the file
  DuplicateId,     // two record entries carry one id
  InvalidEntry,    // an entry in none of the three states
};

struct StoreProblem {
  StoreProblemKind kind;
  uint64_t offset;      // where in the file the problem lies (the entry or block position)
  std::string message;  // one line, for people
};

struct StoreReport {
  bool headerReadable = false;  // the header and the first block could be read
  StoreHeader header;
  uint32_t blocks = 0;
  uint32_t records = 0;
  uint32_t freeExtents = 0;
  uint64_t freeBytes = 0;
  uint32_t emptySlots = 0;
  uint64_t recordBytes = 0;
  std::vector<StoreProblem> problems;
  // Record entries in chain order (id, offset, length), for callers that look into records.
  std::vector<IndexEntry> recordEntries;
};

// Checks the store whose header lies at baseOffset in data[0, size).
StoreReport VerifyStore(const uint8_t* data, uint64_t size, uint32_t baseOffset,
                        uint32_t signature);

const char* StoreProblemKindName(StoreProblemKind kind);

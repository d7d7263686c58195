// A read-only check of a whole store file: the header, the chain, every entry and the space they
// describe. It never trusts the file: loops, blocks or extents outside the file and overlapping
// space are reported, not followed. The rules live here once; the bytes come through a reader,
// so that the same check runs over an image in memory (the tests after every change, the
// fuzzers) and over positioned reads of a file of any size (the companion's check and stat).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "store/format/store_format.h"

enum class StoreProblemKind {
  Header,         // the header is short, of another magic or signature, or its values are unusable
  ChainOutside,   // a block of the chain lies (partly) outside the file
  ChainLoop,      // the chain leads back to a block it has passed
  Overlap,        // two pieces of space (header, blocks, extents) overlap
  ExtentOutside,  // a record or free extent reaches past the end of the file
  DuplicateId,    // two record entries carry one id
  InvalidEntry,   // an entry in none of the three states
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

// Where the checked bytes come from: n bytes at offset into out. False when they cannot be read.
// The check asks only for bytes it has found to lie in [0, size): the header and the chain's
// blocks, a block a piece at a time, never the records.
using StoreReader = std::function<bool(uint64_t offset, uint8_t* out, uint32_t n)>;

// Checks the store whose header lies at baseOffset in a file of size bytes, read through read.
// Its memory follows the index (a few numbers per entry), not the size of the file. False when
// a read failed; report then means nothing.
bool VerifyStoreThrough(const StoreReader& read, uint64_t size, uint32_t baseOffset,
                        uint32_t signature, StoreReport& report);

// Checks the store whose header lies at baseOffset in data[0, size).
StoreReport VerifyStore(const uint8_t* data, uint64_t size, uint32_t baseOffset,
                        uint32_t signature);

const char* StoreProblemKindName(StoreProblemKind kind);

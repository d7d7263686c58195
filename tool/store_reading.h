// What the commands need beyond the store's own operations: all ids of a store, and a record's
// leading bytes together with how many of them are real.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "store/record_store.h"

// Every record id, in chain order.
std::vector<RecordId> ListAllIds(RecordStore& store);

// Reads up to size leading bytes of the record into buffer. Returns how many bytes hold the
// record (0 when it could not be read); the rest of buffer is not to be looked at.
uint32_t ReadLeading(RecordStore& store, RecordId id, uint8_t* buffer, uint32_t size);

// One record read whole, whatever its length. Most records fit the fixed leading buffer and are
// read once; a longer one is read again into memory of its own, kept for the next record. The
// length comes from the store's index, which in a damaged file may claim gigabytes: that memory
// is asked for only once the leading bytes have arrived, without zeroing it, and without ending
// the process when there is none.
class WholeRecord {
 public:
  static constexpr uint32_t LeadingSize = 2048;

  // False when the record cannot be read in full or no memory can be had for it.
  bool Read(RecordStore& store, RecordId id);

  const uint8_t* Data() const { return length > LeadingSize ? large.get() : leading; }
  uint32_t Length() const { return length; }

 private:
  uint8_t leading[LeadingSize];
  std::unique_ptr<uint8_t[]> large;
  uint32_t capacity = 0;
  uint32_t length = 0;
};

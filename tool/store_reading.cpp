// Listing and reading helpers shared by the commands.
#include "tool/store_reading.h"

#include <algorithm>
#include <new>

// Ids and long records take two store calls, one to learn the size and one to fill memory sized by
// it.
std::vector<RecordId> ListAllIds(RecordStore& store) {
  const uint32_t count = store.ListIds(nullptr, 0, 0, 0xFFFFFFFEu);
  std::vector<RecordId> ids(count);
  const uint32_t listed = store.ListIds(ids.data(), count, 0, 0xFFFFFFFEu);
  ids.resize(std::min(count, listed));
  return ids;
}

// Read may set length past size: a 5000-byte record in a 2048-byte buffer returns 2048.
uint32_t ReadLeading(RecordStore& store, RecordId id, uint8_t* buffer, uint32_t size) {
  uint32_t length = size;
  if (!store.Read(id, buffer, length)) return 0;
  return std::min(length, size);
}

bool WholeRecord::Read(RecordStore& store, RecordId id) {
  // Stays 0 on failure, so no stale length survives.
  length = 0;
  uint32_t full = LeadingSize;
  if (!store.Read(id, leading, full)) return false;
  if (full > LeadingSize) {
    if (full > capacity) {
      large.reset(new (std::nothrow) uint8_t[full]);
      // The old buffer is gone even when allocation fails.
      capacity = large ? full : 0;
      if (!large) return false;
    }
    uint32_t again = full;
    if (!store.Read(id, large.get(), again) || again != full) return false;
  }
  length = full;
  return true;
}

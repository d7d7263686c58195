// Listing and reading helpers shared by the commands.
#include "tool/store_reading.h"

#include <algorithm>

bool ListAllIds(RecordStore& store, std::vector<RecordId>& ids) {
  const uint32_t count = store.ListIds(nullptr, 0, 0, 0xFFFFFFFEu);
  ids.assign(count, 0);
  const uint32_t listed = store.ListIds(ids.data(), count, 0, 0xFFFFFFFEu);
  ids.resize(std::min(count, listed));
  return store.IsOpen() && listed == count;
}

bool ReadLeading(RecordStore& store, RecordId id, uint8_t* buffer, uint32_t size,
                 uint32_t& bytes) {
  uint32_t length = size;
  const int read = store.Read(id, buffer, length);
  bytes = read ? std::min(length, size) : 0;
  return read && store.IsOpen();
}

bool ReadWhole(RecordStore& store, RecordId id, std::vector<uint8_t>& record) {
  uint32_t length = 0;
  if (!store.Read(id, nullptr, length)) return false;
  record.resize(length);
  uint32_t bytes = 0;
  return ReadLeading(store, id, record.data(), length, bytes) && bytes == length;
}

// NameMap: the first record id of every connection name, looked up by the name's bytes. A merge
// asks it once for every source record, so it is one flat table over one array of name bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "store/format/store_format.h"

class NameMap {
 public:
  // Keeps id for name unless the name has one already. Names are records' bytes, so each is
  // shorter than 4 GiB, and so are all of them together.
  void Insert(const uint8_t* name, size_t length, RecordId id);
  // The id kept for name; false when it has none.
  bool Find(const uint8_t* name, size_t length, RecordId& id) const;

 private:
  // Sixteen bytes, so that the table of a large store stays small. length is NoName in a slot
  // that holds nothing.
  struct Slot {
    uint32_t hash = 0;
    uint32_t offset = 0;  // into names
    uint32_t length = NoName;
    RecordId id = 0;
  };
  static constexpr uint32_t NoName = 0xFFFFFFFFu;

  static uint32_t Hash(const uint8_t* name, size_t length);
  // The slot holding name, or the empty slot where it would go.
  size_t SlotFor(const uint8_t* name, size_t length, uint32_t hash) const;
  void Grow();

  std::vector<Slot> slots;
  std::vector<uint8_t> names;
  size_t count = 0;
};

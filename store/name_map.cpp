// The flat table of names: open addressing with linear probing, at most three quarters full.
#include "store/name_map.h"

#include <cstring>

uint32_t NameMap::Hash(const uint8_t* name, size_t length) {
  uint64_t hash = 0xCBF29CE484222325ull;
  for (size_t i = 0; i < length; ++i) {
    hash ^= name[i];
    hash *= 0x100000001B3ull;
  }
  return static_cast<uint32_t>(hash ^ (hash >> 32));
}

size_t NameMap::SlotFor(const uint8_t* name, size_t length, uint32_t hash) const {
  const size_t mask = slots.size() - 1;
  for (size_t i = static_cast<size_t>(hash) & mask;; i = (i + 1) & mask) {
    const Slot& slot = slots[i];
    if (slot.length == NoName) return i;
    if (slot.hash == hash && slot.length == length &&
        (length == 0 || std::memcmp(names.data() + slot.offset, name, length) == 0)) {
      return i;
    }
  }
}

void NameMap::Grow() {
  std::vector<Slot> old;
  old.swap(slots);
  slots.assign(old.empty() ? 64 : old.size() * 2, Slot{});
  const size_t mask = slots.size() - 1;
  for (const Slot& slot : old) {
    if (slot.length == NoName) continue;
    size_t i = static_cast<size_t>(slot.hash) & mask;
    while (slots[i].length != NoName) i = (i + 1) & mask;
    slots[i] = slot;
  }
}

void NameMap::Insert(const uint8_t* name, size_t length, RecordId id) {
  if (4 * (count + 1) > 3 * slots.size()) Grow();
  const uint32_t hash = Hash(name, length);
  Slot& slot = slots[SlotFor(name, length, hash)];
  if (slot.length != NoName) return;
  slot.hash = hash;
  slot.offset = static_cast<uint32_t>(names.size());
  slot.length = static_cast<uint32_t>(length);
  slot.id = id;
  names.insert(names.end(), name, name + length);
  ++count;
}

bool NameMap::Find(const uint8_t* name, size_t length, RecordId& id) const {
  if (slots.empty()) return false;
  const Slot& slot = slots[SlotFor(name, length, Hash(name, length))];
  if (slot.length == NoName) return false;
  id = slot.id;
  return true;
}

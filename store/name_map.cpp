// The sorted table of name hashes.
#include "store/name_map.h"

#include <algorithm>

// Insert appends a hash and id for each name, Seal sorts the entries by hash, and Find searches
// them by halves, so Seal must run between the last Insert and the first Find. The names are not
// kept: hasName tells apart those that share a hash.
uint32_t NameMap::Hash(const uint8_t* name, size_t length) {
  uint64_t hash = 0xCBF29CE484222325ull;
  for (size_t i = 0; i < length; ++i) {
    hash ^= name[i];
    hash *= 0x100000001B3ull;
  }
  return static_cast<uint32_t>(hash ^ (hash >> 32));
}

void NameMap::Insert(const uint8_t* name, size_t length, RecordId id) {
  entries.push_back(Entry{Hash(name, length), id});
}

void NameMap::Seal() {
  entries.shrink_to_fit();
  // Stable, so entries with equal hashes keep their insertion order and Find tries the earliest
  // first.
  std::stable_sort(entries.begin(), entries.end(),
                   [](const Entry& a, const Entry& b) { return a.hash < b.hash; });
}

bool NameMap::Find(const uint8_t* name, size_t length, const std::function<int(RecordId)>& hasName,
                   RecordId& id, bool& failed) const {
  failed = false;
  const uint32_t hash = Hash(name, length);
  auto at = std::lower_bound(entries.begin(), entries.end(), hash,
                             [](const Entry& entry, uint32_t h) { return entry.hash < h; });
  for (; at != entries.end() && at->hash == hash; ++at) {
    const int holds = hasName(at->id);
    // A negative answer ends the search with failed set, so false alone does not mean absent.
    if (holds < 0) {
      failed = true;
      return false;
    }
    if (holds > 0) {
      id = at->id;
      return true;
    }
  }
  return false;
}

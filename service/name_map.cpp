// The sorted table of name hashes.
#include "service/name_map.h"

#include <algorithm>

uint32_t NameMap::Hash(const uint8_t* name, size_t length) {
  uint64_t hash = 0xCBF29CE484222325ull;
  for (size_t i = 0; i < length; ++i) {
    hash ^= name[i];
    hash *= 0x100000001B3ull;
  }
  return static_cast<uint32_t>(hash ^ (hash >> 32));
}

void NameMap::Insert(uint64_t place, const uint8_t* name, size_t length, RecordId id) {
  if (place >= entries.size()) entries.resize(place + 1, Entry{0, FreeId});
  entries[place] = Entry{Hash(name, length), id};
}

void NameMap::Seal() {
  // FreeId names no record: those places were never given.
  entries.erase(std::remove_if(entries.begin(), entries.end(),
                               [](const Entry& entry) { return entry.id == FreeId; }),
                entries.end());
  entries.shrink_to_fit();
  // By hash, keeping the order of places among equal ones: two passes of a radix sort, by the
  // low half of the hash and then by the high half, each stable.
  std::vector<Entry> sorted(entries.size());
  std::vector<uint32_t> starts(65536 + 1);
  for (int shift : {0, 16}) {
    std::fill(starts.begin(), starts.end(), 0);
    for (const Entry& entry : entries) ++starts[((entry.hash >> shift) & 0xFFFF) + 1];
    for (size_t digit = 1; digit < starts.size(); ++digit) starts[digit] += starts[digit - 1];
    for (const Entry& entry : entries) sorted[starts[(entry.hash >> shift) & 0xFFFF]++] = entry;
    entries.swap(sorted);
  }
}

NameMap::Answer NameMap::Find(const uint8_t* name, size_t length,
                              const std::function<Answer(RecordId)>& holds, RecordId& id) const {
  const uint32_t hash = Hash(name, length);
  auto at = std::lower_bound(entries.begin(), entries.end(), hash,
                             [](const Entry& entry, uint32_t h) { return entry.hash < h; });
  for (; at != entries.end() && at->hash == hash; ++at) {
    const Answer answer = holds(at->id);
    if (answer == Answer::No) continue;
    if (answer == Answer::Yes) id = at->id;
    return answer;
  }
  return Answer::No;
}

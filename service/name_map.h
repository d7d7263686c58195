// NameMap: the first record id of every connection name of a store, looked up by the name's
// bytes. A merge asks it once for every source record. It keeps no names, only a hash of each
// beside its id (eight bytes a record, sorted once), so that the map of a large store stays
// small; the records it points to are asked whether they hold the name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "store/format/store_format.h"

class NameMap {
 public:
  // Notes id under name at place: of the records that hold a name, the one of the lowest place
  // wins. Places may come in any order, each at most once; those never given hold nothing.
  void Insert(uint64_t place, const uint8_t* name, size_t length, RecordId id);
  // Makes the map ready for Find, after the last Insert.
  void Seal();
  // Whether a record holds a name, or whether a name has a record.
  enum class Answer { Yes, No, Unreadable };
  // The first id inserted whose record holds name, as holds tells of each id noted under the
  // name's hash: Yes with id set, No when there is none, Unreadable when holds could not tell.
  Answer Find(const uint8_t* name, size_t length, const std::function<Answer(RecordId)>& holds,
              RecordId& id) const;

 private:
  struct Entry {
    uint32_t hash;
    RecordId id;
  };
  static uint32_t Hash(const uint8_t* name, size_t length);

  // By place until sealed (id FreeId where none was given); then by hash, and by place among
  // equal hashes.
  std::vector<Entry> entries;
};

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
  // Notes id under name; ids are inserted in the order whose first holder of a name wins.
  void Insert(const uint8_t* name, size_t length, RecordId id);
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

  std::vector<Entry> entries;  // by hash once sealed; in insertion order among equal hashes
};

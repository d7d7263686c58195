// What the commands need beyond the store's own operations: all ids of a store, and a record's
// leading bytes together with how many of them are real.
#pragma once

#include <cstdint>
#include <vector>

#include "store/record_store.h"

// An I/O failure closes the store's file, which the tool otherwise keeps open from construction
// to destruction: a closed file after a lookup means the lookup cannot be trusted, and a command
// that would act on it fails instead (it might otherwise add a duplicate of an entry it could
// not read).

// Every record id, in chain order. False when the store could not be read.
bool ListAllIds(RecordStore& store, std::vector<RecordId>& ids);

// Reads up to size leading bytes of the record into buffer; bytes tells how many of them hold
// the record. False when the record could not be read.
bool ReadLeading(RecordStore& store, RecordId id, uint8_t* buffer, uint32_t size,
                 uint32_t& bytes);

// The whole record, of any length. False when it could not be read.
bool ReadWhole(RecordStore& store, RecordId id, std::vector<uint8_t>& record);

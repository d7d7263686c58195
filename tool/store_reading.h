// What the commands need beyond the store's own operations: all ids of a store, and a record's
// leading bytes together with how many of them are real.
#pragma once

#include <cstdint>
#include <vector>

#include "store/record_store.h"

// Every record id, in chain order.
std::vector<RecordId> ListAllIds(RecordStore& store);

// Reads up to size leading bytes of the record into buffer. Returns how many bytes hold the
// record (0 when it could not be read); the rest of buffer is not to be looked at.
uint32_t ReadLeading(RecordStore& store, RecordId id, uint8_t* buffer, uint32_t size);

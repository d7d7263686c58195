// The store's whole-file check over an open file: the format's check with its bytes taken by
// positioned reads, so that checking a store costs memory for its index and not for the size of
// its file.
#pragma once

#include <cstdint>

#include "platform/file.h"
#include "store/format/store_verifier.h"

// Checks the store whose header lies at baseOffset in the first size bytes of file. False when
// a read failed; report then means nothing.
bool VerifyStoreFile(platform::File& file, uint32_t size, uint32_t baseOffset, uint32_t signature,
                     StoreReport& report);

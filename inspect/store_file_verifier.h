// The store's whole-file check done through positioned reads: only the header and the chain's
// blocks are read, a block a piece at a time, so that checking a store costs memory for its
// index and not for the size of its file. It finds exactly what VerifyStore finds in the same
// bytes, in the same order and with the same words.
#pragma once

#include <cstdint>

#include "platform/file.h"
#include "store/format/store_verifier.h"

// Checks the store whose header lies at baseOffset in the first size bytes of file. False when
// a read failed; report then means nothing.
bool VerifyStoreFile(platform::File& file, uint32_t size, uint32_t baseOffset, uint32_t signature,
                     StoreReport& report);

// The whole check of a service store: every problem of the store file itself (from the store's
// verifier) and then every record that is no well-formed service entry, each with where it lies.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "inspect/output.h"
#include "inspect/store_source.h"
#include "store/format/store_verifier.h"

struct CheckProblem {
  std::string kind;  // a fixed word: the verifier's kinds, "entry-length", "entry-unterminated"
  uint64_t offset;   // file position of the entry, block, record or field concerned
  std::string message;
};

// The problems of the store that source has read and verified, its records read one at a time.
// False, after one line on err, when a record cannot be read.
bool CheckServiceStore(StoreSource& source, std::vector<CheckProblem>& problems, Output& err);

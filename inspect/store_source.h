// The one way the read-only commands get at a store: the whole file read into memory as a
// reader shares it, then verified. Messages for a file that cannot be had are made here, so that
// every command words them alike.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "inspect/output.h"
#include "platform/env.h"
#include "store/format/store_verifier.h"

struct StoreSource {
  std::string path;
  std::vector<uint8_t> bytes;
  StoreReport report;
};

// Writes "tarvenix-inspect: message" and a line end to err.
void PrintError(Output& err, const std::string& message);

// Reads and verifies the store at path. False, after one line on err, when the file is missing,
// in use by a writer or cannot be read.
bool ReadStoreSource(platform::Env& env, const std::string& path, StoreSource& source,
                     Output& err);

// For commands that need the index: false, after one line on err naming the first problem, when
// the header or the first block cannot be used (the file is refused as a store).
bool RequireIndex(const StoreSource& source, Output& err);

// One warning line on err when the store has problems; its records are still worked on as far
// as the chain could be followed.
void WarnIfDamaged(const StoreSource& source, Output& err);

// What the fuzz targets share: a check that stops the run with a message (libFuzzer then saves
// the input as a crash), the soundness test of a store image, and the tool's own store opened on
// an in-memory Env. The targets check behaviour, not only the absence of crashes, so a failed
// check names the file and line of the broken expectation.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "store/record_store.h"
#include "tests/support/faulty_env.h"

namespace fuzz {

using Bytes = std::vector<uint8_t>;
using Records = std::map<RecordId, Bytes>;

[[noreturn]] void Fail(const char* file, int line, const char* expectation);

#define FUZZ_CHECK(condition) \
  ((condition) ? static_cast<void>(0) : ::fuzz::Fail(__FILE__, __LINE__, #condition))

// Whether image is a store of the tool's signature in which the verifier finds no problem.
bool IsSound(const Bytes& image);

// The records of a sound image, by id.
Records RecordsOf(const Bytes& image);

// A store of the tool's kind at path on env, opened at once (and compacted when writable).
std::unique_ptr<RecordStore> OpenStoreAt(support::FaultyEnv& env, const std::string& path,
                                         bool readOnly);
// The tool's store "svcmgr.ini" on env.
std::unique_ptr<RecordStore> OpenToolStore(support::FaultyEnv& env, bool readOnly);

// Every record the store gives through ForEachRecord; ok tells whether it read through.
Records ReadAllRecords(RecordStore& store, bool& ok);

}  // namespace fuzz

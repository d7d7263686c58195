// The fuzz targets' shared checks and store helpers.
#include "fuzz/fuzz_support.h"

#include <cstdio>
#include <cstdlib>

#include "service/service_store.h"
#include "store/format/store_verifier.h"

namespace fuzz {

void Fail(const char* file, int line, const char* expectation) {
  std::fprintf(stderr, "%s:%d: expectation failed: %s\n", file, line, expectation);
  // abort() raises SIGABRT, which libFuzzer reports as a crash; returning instead would break the
  // [[noreturn]] promise of the declaration.
  std::abort();
}

bool IsSound(const Bytes& image) {
  return VerifyStore(image.data(), image.size(), 0, service_store::Signature).problems.empty();
}

Records RecordsOf(const Bytes& image) {
  const StoreReport report = VerifyStore(image.data(), image.size(), 0, service_store::Signature);
  Records records;
  for (const IndexEntry& entry : report.recordEntries) {
    // The offsets index image directly with no bounds check here, so image must have passed
    // IsSound first. An entry with offset 16 and length 4 copies bytes 16 to 19.
    records[entry.id] =
        Bytes(image.begin() + entry.offset, image.begin() + entry.offset + entry.length);
  }
  return records;
}

std::unique_ptr<RecordStore> OpenStoreAt(support::FaultyEnv& env, const std::string& path,
                                         bool readOnly) {
  return std::unique_ptr<RecordStore>(service_store::MakeStore(path, readOnly, &env));
}

std::unique_ptr<RecordStore> OpenToolStore(support::FaultyEnv& env, bool readOnly) {
  return OpenStoreAt(env, service_store::FileName, readOnly);
}

Records ReadAllRecords(RecordStore& store, bool& ok) {
  Records records;
  // A walk that fails partway still leaves the records met so far in the map, so callers must
  // check ok before comparing it. An id met twice keeps its later bytes.
  ok = store.ForEachRecord([&](RecordId id, const uint8_t* data, uint32_t length) {
    records[id] = Bytes(data, data + length);
    return true;
  }) != 0;
  return records;
}

}  // namespace fuzz

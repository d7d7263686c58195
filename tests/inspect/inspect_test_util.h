// Shared pieces of the companion's tests: running a command in-process on a FaultyEnv, service
// entries built as the tool builds them, and small store images laid out byte by byte.
#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "inspect/inspect.h"
#include "inspect/output.h"
#include "service/service_entry.h"
#include "tests/store/store_test_util.h"
#include "tests/support/faulty_env.h"

namespace inspect_test {

using store_test::Bytes;
using store_test::kPath;

struct Result {
  int status = -1;
  std::string out;
  std::string err;
};

// The command of args with input on its standard input.
inline Result Inspect(platform::Env& env, const std::vector<std::string>& args,
                      const std::string& input = "") {
  BytesInput in(std::vector<uint8_t>(input.begin(), input.end()));
  StringOutput out;
  StringOutput err;
  Result result;
  result.status = RunInspect(args, env, in, out, err);
  result.out = out.Text();
  result.err = err.Text();
  return result;
}

struct EntryValues {
  const char* connName = "name";
  const char* gather = "g";
  const char* service = "s";
  const char* dll = "dll";
  int32_t attribs = 1, bitmapId = 2, textId = 3;
  int32_t extraId1 = 3, extraId2 = 3;
};

inline Bytes Entry(const EntryValues& v) {
  Bytes entry(service_entry::Size);
  BuildServiceEntry(entry.data(), 1, 1, v.connName, v.gather, v.service, v.dll, v.attribs,
                    v.bitmapId, v.textId, v.extraId1, v.extraId2);
  return entry;
}

inline Bytes Entry(const char* connName) {
  EntryValues v;
  v.connName = connName;
  return Entry(v);
}

// A store made by the store's own writes: each record under its id, in this order.
inline Bytes StoreOf(const std::vector<std::pair<RecordId, Bytes>>& records,
                     uint32_t entriesPerBlock = 20) {
  support::FaultyEnv env;
  {
    store_test::TestStore store(env, false, true, entriesPerBlock);
    for (const auto& [id, bytes] : records) {
      const uint8_t none = 0;
      EXPECT_TRUE(store.Update(id, bytes.empty() ? &none : bytes.data(),
                               static_cast<uint32_t>(bytes.size())));
    }
  }
  return env.Contents(kPath);
}

// image with bytes copied in at offset (which must lie inside it).
inline Bytes With(Bytes image, uint32_t offset, const Bytes& bytes) {
  std::copy(bytes.begin(), bytes.end(), image.begin() + offset);
  return image;
}

// A record of a store image: its id and its bytes.
struct StoredRecord {
  RecordId id;
  Bytes bytes;
  bool operator==(const StoredRecord& o) const { return id == o.id && bytes == o.bytes; }
};

inline std::ostream& operator<<(std::ostream& out, const StoredRecord& r) {
  return out << "record " << std::hex << r.id << std::dec << " of " << r.bytes.size() << " bytes";
}

// The records of a sound store image in chain order, with their bytes.
inline std::vector<StoredRecord> RecordsOf(const Bytes& image) {
  const StoreReport report = VerifyStore(image.data(), image.size(), 0, store_test::kSignature);
  EXPECT_TRUE(report.headerReadable);
  EXPECT_TRUE(report.problems.empty()) << store_test::Describe(report);
  std::vector<StoredRecord> records;
  for (const IndexEntry& e : report.recordEntries) {
    records.push_back({e.id, Bytes(image.begin() + e.offset, image.begin() + e.offset + e.length)});
  }
  return records;
}

inline bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

}  // namespace inspect_test

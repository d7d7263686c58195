// Fuzz target: a store "svcmgr.ini" with a rollback journal "svcmgr.ini-journal" beside it, as a
// crash in the middle of a commit leaves them. Input: a flags byte, the store's length (two
// bytes, little-endian), the store's bytes, then the journal. Flag 1: the journal part is not
// taken as it is but as material for a journal that is whole (sealed by Encode): a byte for the
// original size (the store's size plus a signed change), then spans of a two-byte offset, a
// length byte and that many bytes. Flag 2: the store is opened for reading only.
//
// Whatever the two files hold, the open must leave the journal removed and the store exactly as
// rolling back the journal makes it: the saved bytes put back and the old size restored when
// the journal is whole, untouched when it is not. If that store is sound, the open must accept
// it and read back its records; if it is refused, it must be left as it is.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_support.h"
#include "service/service_store_format.h"
#include "store/id_counter.h"
#include "store/pager/rollback_journal.h"

namespace {

constexpr uint8_t kEncodeJournal = 1;
constexpr uint8_t kReadOnly = 2;
constexpr size_t kPrefixSize = 3;

// A whole journal for store made of material; every span lies inside the original size, as in
// every journal a commit writes.
fuzz::Bytes JournalFrom(const fuzz::Bytes& store, const uint8_t* material, size_t size) {
  if (size == 0) return rollback_journal::Encode(static_cast<uint32_t>(store.size()), {});
  const int64_t change = static_cast<int8_t>(material[0]);
  const uint32_t originalSize =
      static_cast<uint32_t>(std::max<int64_t>(0, static_cast<int64_t>(store.size()) + change));
  std::vector<rollback_journal::SavedSpan> spans;
  size_t at = 1;
  while (size - at >= 3) {
    uint32_t offset = material[at] | material[at + 1] << 8;
    const size_t length = std::min<size_t>(material[at + 2], size - at - 3);
    at += 3;
    if (offset + length > originalSize) offset = 0;
    if (length <= originalSize) {
      spans.push_back({offset, fuzz::Bytes(material + at, material + at + length)});
    }
    at += length;
  }
  return rollback_journal::Encode(originalSize, spans);
}

// The store as rolling back journal leaves it.
fuzz::Bytes RolledBack(fuzz::Bytes store, const fuzz::Bytes& journal) {
  uint32_t originalSize = 0;
  std::vector<rollback_journal::SavedSpan> spans;
  if (!rollback_journal::Decode(journal, originalSize, spans)) return store;
  for (const rollback_journal::SavedSpan& span : spans) {
    if (span.bytes.empty()) continue;
    if (store.size() < span.offset + span.bytes.size()) {
      store.resize(span.offset + span.bytes.size());
    }
    std::copy(span.bytes.begin(), span.bytes.end(), store.begin() + span.offset);
  }
  store.resize(originalSize);
  return store;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < kPrefixSize) return 0;
  const uint8_t flags = data[0];
  const size_t storeLength = std::min<size_t>(data[1] | data[2] << 8, size - kPrefixSize);
  const uint8_t* rest = data + kPrefixSize;
  const fuzz::Bytes store(rest, rest + storeLength);
  const uint8_t* journalPart = rest + storeLength;
  const size_t journalSize = size - kPrefixSize - storeLength;
  const fuzz::Bytes journal = flags & kEncodeJournal
                                  ? JournalFrom(store, journalPart, journalSize)
                                  : fuzz::Bytes(journalPart, journalPart + journalSize);
  const fuzz::Bytes expected = RolledBack(store, journal);
  const bool sound = fuzz::IsSound(expected);

  idCounter = 0;
  support::FaultyEnv env;
  const std::string journalPath = rollback_journal::PathFor(service_store::FileName);
  env.SetContents(service_store::FileName, store);
  env.SetContents(journalPath, journal);
  const bool readOnly = (flags & kReadOnly) != 0;
  std::unique_ptr<RecordStore> opened = fuzz::OpenToolStore(env, readOnly);

  FUZZ_CHECK(!env.Exists(journalPath));
  const fuzz::Bytes after = env.Contents(service_store::FileName);
  if (readOnly || !opened->IsOpen()) FUZZ_CHECK(after == expected);
  // The compaction of a writable open only ever cuts free space off the end.
  FUZZ_CHECK(after.size() <= expected.size());
  if (!sound) return 0;
  FUZZ_CHECK(opened->IsOpen());
  FUZZ_CHECK(fuzz::IsSound(after));
  bool ok = false;
  const fuzz::Records records = fuzz::ReadAllRecords(*opened, ok);
  FUZZ_CHECK(ok);
  FUZZ_CHECK(records == fuzz::RecordsOf(expected));
  return 0;
}

// store-ager: makes a store as a long life of writes and deletions leaves it, for the benchmark.
// It replays a history (a plan the harness writes) through the store's own code, so that every
// allocation, block placement and compaction is the one the tool itself would make; only the ids
// are the plan's, which lets it give a store the ids of earlier boots that no run of the tool on
// this machine could make now. The store is built in memory and written out at the end.
//
// Usage: store-ager PLAN NEWSTORE
// PLAN has one step a line:
//   U ID HEX   the record of ID (0x and eight hex digits) becomes these bytes, as Update writes
//              it (which is what ADD does once it has made its id, and a merge for a known name)
//   D ID       the record of ID is deleted, as DEL deletes it
//   R          the store is closed and opened again, as the next run of the tool opens it (a
//              writable open compacts)
// At the end the store is reopened until an open changes it no more, so that NEWSTORE (which
// must not exist yet) is compact. Exit status: 0 done, 1 a step failed or NEWSTORE could not be
// written, 2 usage.
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/memory_env.h"
#include "service/service_store.h"
#include "service/service_store_format.h"

namespace {

constexpr int MaxFinalOpens = 16;

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "0x" and eight hex digits at text[at], as the dump text writes ids.
bool ParseId(const std::string& text, size_t at, RecordId& id) {
  if (text.size() < at + 10 || text[at] != '0' || text[at + 1] != 'x') return false;
  id = 0;
  for (size_t i = at + 2; i < at + 10; ++i) {
    const int digit = HexDigit(text[i]);
    if (digit < 0) return false;
    id = id << 4 | static_cast<uint32_t>(digit);
  }
  return text.size() == at + 10 || text[at + 10] == ' ';
}

bool ParseBytes(const std::string& text, size_t at, std::vector<uint8_t>& bytes) {
  if ((text.size() - at) % 2 != 0) return false;
  bytes.clear();
  for (size_t i = at; i < text.size(); i += 2) {
    const int high = HexDigit(text[i]);
    const int low = HexDigit(text[i + 1]);
    if (high < 0 || low < 0) return false;
    bytes.push_back(static_cast<uint8_t>(high << 4 | low));
  }
  return true;
}

bool WriteNewFile(const char* path, const std::vector<uint8_t>& bytes) {
  std::FILE* out = std::fopen(path, "wbx");
  if (!out) return false;
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
  return std::fclose(out) == 0 && written;
}

int Fail(unsigned long line, const char* what) {
  std::fprintf(stderr, "store-ager: plan line %lu: %s\n", line, what);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("usage: store-ager PLAN NEWSTORE\n", stderr);
    return 2;
  }
  std::ifstream plan(argv[1]);
  if (!plan) {
    std::fprintf(stderr, "store-ager: cannot read %s\n", argv[1]);
    return 1;
  }
  platform::MemoryEnv memory;
  std::unique_ptr<RecordStore> store(
      service_store::MakeStore(service_store::FileName, false, &memory));
  std::string line;
  std::vector<uint8_t> bytes;
  unsigned long number = 0;
  while (std::getline(plan, line)) {
    ++number;
    RecordId id = FreeId;
    if (!store->IsOpen()) return Fail(number, "the store is not open");
    if (line == "R") {
      store.reset();
      store.reset(service_store::MakeStore(service_store::FileName, false, &memory));
    } else if (line.size() > 2 && line[0] == 'U' && line[1] == ' ' && ParseId(line, 2, id) &&
               line.size() > 13 && ParseBytes(line, 13, bytes)) {
      if (!store->Update(id, bytes.data(), static_cast<uint32_t>(bytes.size()))) {
        return Fail(number, "the write failed");
      }
    } else if (line.size() == 12 && line[0] == 'D' && line[1] == ' ' && ParseId(line, 2, id)) {
      if (!store->Delete(id)) return Fail(number, "no such record, or the deletion failed");
    } else {
      return Fail(number, "not a step");
    }
  }
  // One compaction may leave work for the next (it releases blocks by the empty slots that it
  // meets before it sorts): the store is opened again until an open leaves it as it was.
  store.reset();
  std::vector<uint8_t> image = memory.Contents(service_store::FileName);
  for (int opens = 0;; ++opens) {
    if (opens == MaxFinalOpens) return Fail(number, "the store does not settle");
    store.reset(service_store::MakeStore(service_store::FileName, false, &memory));
    if (!store->IsOpen()) return Fail(number, "the store does not open again");
    store.reset();
    std::vector<uint8_t> after = memory.Contents(service_store::FileName);
    if (after == image) break;
    image.swap(after);
  }
  if (!WriteNewFile(argv[2], memory.Contents(service_store::FileName))) {
    std::fprintf(stderr, "store-ager: cannot create %s\n", argv[2]);
    return 1;
  }
  return 0;
}

// Shared pieces of the store tests: a store that opens the internals to the tests,
// store images built entry by entry, and the soundness check run after changes.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "store/format/store_verifier.h"
#include "store/id_counter.h"
#include "store/record_store.h"
#include "tests/support/faulty_env.h"
#include "tests/support/record_store_peer.h"

namespace store_test {

using Bytes = std::vector<uint8_t>;

constexpr uint32_t kSignature = 0x644C7850u;  // "PxLd"
constexpr const char* kPath = "svcmgr.ini";

// A store with the tests' defaults whose internals the tests reach through RecordStorePeer, under
// the names the store gives them.
class TestStore : public RecordStore {
 public:
  TestStore(platform::Env& storeEnv, bool readOnlyStore = false, bool openNow = true,
            uint32_t entries = 20, uint32_t maxSize = 0xFFFFFFFFu, const char* storePath = kPath)
      : RecordStore(storePath, 0, kSignature, entries, maxSize, readOnlyStore, openNow, &storeEnv) {
  }

  int Open() { return RecordStorePeer::Open(*this); }
  int Close() { return RecordStorePeer::Close(*this); }
  void CloseFile() { RecordStorePeer::CloseFile(*this); }
  int LoadBlock(uint32_t offset) { return RecordStorePeer::LoadBlock(*this, offset); }
  int SaveBlock() { return RecordStorePeer::SaveBlock(*this); }
  int InitBlock(uint32_t offset) { return RecordStorePeer::InitBlock(*this, offset); }
  void Rewind() { RecordStorePeer::Rewind(*this); }
  int FindEntry(RecordId idLow, RecordId idHigh, uint32_t offsetLow, uint32_t offsetHigh,
                uint32_t minLength) {
    return RecordStorePeer::FindEntry(*this, idLow, idHigh, offsetLow, offsetHigh, minLength);
  }
  uint32_t Allocate(uint32_t n) { return RecordStorePeer::Allocate(*this, n); }
  int Write(RecordId id, const uint8_t* data, uint32_t length) {
    return RecordStorePeer::Write(*this, id, data, length);
  }

  std::vector<uint8_t>& block = RecordStorePeer::Block(*this);
  uint32_t& blockSize = RecordStorePeer::BlockSize(*this);
  uint32_t& cursor = RecordStorePeer::Cursor(*this);
  uint32_t& deletesSinceCompact = RecordStorePeer::DeletesSinceCompact(*this);
  uint32_t& entriesPerBlock = RecordStorePeer::EntriesPerBlock(*this);
  uint32_t& firstBlockOffset = RecordStorePeer::FirstBlockOffset(*this);
  ChainIndex& index = RecordStorePeer::Index(*this);
  uint32_t& loadedBlockOffset = RecordStorePeer::LoadedBlockOffset(*this);
  uint32_t& openCount = RecordStorePeer::OpenCount(*this);

  // Leaves every lookup to the scan, for tests that hold the index's answers against it.
  void DisableIndex() { index.SetEnabled(false); }
};

inline IndexEntry Rec(RecordId id, uint32_t offset, uint32_t length) {
  return IndexEntry{id, offset, length};
}
inline IndexEntry Free(uint32_t offset, uint32_t length) {
  return IndexEntry{FreeId, offset, length};
}
inline IndexEntry Empty() { return IndexEntry{}; }

struct ImageBlock {
  uint32_t position;
  uint32_t next;
  std::vector<IndexEntry> entries;  // the rest of the block's slots are empty
};

// A store file of fileSize bytes (zeros where nothing is placed) with the header at 0.
inline Bytes MakeImage(uint32_t entriesPerBlock, const std::vector<ImageBlock>& blocks,
                       uint32_t fileSize, uint32_t signature = kSignature) {
  Bytes image(fileSize, 0);
  StoreHeader header;
  header.signature = signature;
  header.entriesPerBlock = entriesPerBlock;
  header.firstBlockOffset = blocks.empty() ? 16 : blocks.front().position;
  EncodeHeader(header, image.data());
  for (const ImageBlock& b : blocks) {
    uint8_t* p = image.data() + b.position;
    FillEmptyBlock(p, entriesPerBlock);
    SetBlockNext(p, b.next);
    for (uint32_t i = 0; i < b.entries.size(); ++i) PutEntry(p, i, b.entries[i]);
  }
  return image;
}

// The 260-byte store that a new file gets.
inline Bytes EmptyStoreImage() { return MakeImage(20, {{16, 0, {}}}, 260); }

inline IndexEntry EntryIn(const Bytes& file, uint32_t blockPosition, uint32_t slot) {
  return EntryOf(file.data() + blockPosition, slot);
}

inline uint32_t NextOf(const Bytes& file, uint32_t blockPosition) {
  return BlockNextOf(file.data() + blockPosition);
}

inline std::string Describe(const StoreReport& report) {
  std::string text;
  for (const StoreProblem& p : report.problems) text += p.message + "\n";
  return text;
}

// The file keeps the format's invariants: a chain that ends inside the file, no overlapping
// space, at most one record per id, no entry outside the three states.
inline void ExpectSound(const Bytes& file) {
  const StoreReport report = VerifyStore(file.data(), file.size(), 0, kSignature);
  EXPECT_TRUE(report.headerReadable);
  EXPECT_TRUE(report.problems.empty()) << Describe(report);
}

inline Bytes Pattern(uint32_t length, uint8_t seed) {
  Bytes data(length);
  for (uint32_t i = 0; i < length; ++i) data[i] = static_cast<uint8_t>(seed + i * 7);
  return data;
}

}  // namespace store_test

inline std::ostream& operator<<(std::ostream& out, const IndexEntry& e) {
  return out << "(" << std::hex << e.id << ", " << std::dec << e.offset << ", " << e.length << ")";
}

inline bool operator==(const IndexEntry& a, const IndexEntry& b) {
  return a.id == b.id && a.offset == b.offset && a.length == b.length;
}

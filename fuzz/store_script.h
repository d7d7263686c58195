// A scripted session on the tool's store in a FaultyEnv: each script byte is one operation
// (low three bits) with a small argument (high five bits), run through the public RecordStore
// interface. The session keeps a model of the records that a sound store must hold and checks
// the store against it after every step; on a store that was not sound it checks only what
// holds for every file: a reader never changes the file, and a refused file is left alone.
//
//   op 0  ListIds                     op 4  Update a listed id (or a made-up one)
//   op 1  Read a listed id            op 5  Delete a listed id (or a made-up one)
//   op 2  ForEachRecord               op 6  Compact (arg < 16), else add and delete
//   op 3  Add arg * 7 bytes                 (arg - 15) * 8 records, past a hundred deletions
//   op 7  arg % 5: reopen writable, reopen read-only, begin, commit, abort a transaction
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "fuzz/fuzz_support.h"

namespace fuzz {

// The script byte of operation op with argument arg.
constexpr uint8_t ScriptOp(uint8_t op, uint8_t arg) { return static_cast<uint8_t>(op | arg << 3); }

// A script at the end of a store file input is at most this long (see store_file_fuzzer.cpp).
constexpr size_t kMaxScriptLength = 31;

class StoreScript {
 public:
  // env holds "svcmgr.ini" and nothing else; sound tells whether the file is sound now, and then
  // records are its records.
  StoreScript(support::FaultyEnv& env, bool sound, Records records);
  ~StoreScript();

  // Opens the store for writing or for reading only, closing the one open before.
  void Reopen(bool readOnly);
  void Run(const uint8_t* script, size_t size);

 private:
  void Step(uint8_t code);
  void CheckFile();
  void CheckAllRecords();
  // After a write of length bytes that grew the file from before bytes.
  void CheckGrowth(size_t before, uint32_t length) const;
  RecordId PickId(uint32_t arg) const;
  Bytes MakeRecord(uint32_t length);
  void ListIds();
  void ReadRecord(uint32_t arg);
  RecordId AddRecord(uint32_t length);
  void UpdateRecord(uint32_t arg);
  void DeleteRecord(RecordId id);
  void Churn(uint32_t pairs);
  void Begin();
  void Commit();
  void Abort();

  support::FaultyEnv& env_;
  const bool sound_;
  std::unique_ptr<RecordStore> store_;
  bool readOnly_ = false;
  // The file as the read-only store found it: a reader must leave it so.
  Bytes readOnlyImage_;
  uint64_t openedBlockSize_ = 0;
  // What a sound store holds on disk (committed) and as its operations see it (working); the
  // two differ only inside a transaction.
  Records committed_;
  Records working_;
  bool inTransaction_ = false;
  std::vector<RecordId> listed_;
  uint32_t made_ = 0;
};

}  // namespace fuzz

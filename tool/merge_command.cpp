// MERGE. Records are opaque bytes apart from the connection name at offset 8; each source record
// is copied whole, whatever its length.
#include "tool/merge_command.h"

#include <cstdio>
#include <string>
#include <vector>

#include "tool/command_line.h"
#include "tool/main_store.h"
#include "tool/service_entry.h"
#include "tool/store_reading.h"

namespace {

// Copies every source record into the main store, inside the main store's open transaction.
// False when either store could not be read through or a record could not be stored.
bool MergeRecords(RecordStore& source) {
  // The main store's ids are listed once, before the first source record: a record that this
  // merge adds is never matched by a later source record.
  std::vector<RecordId> mainIds;
  std::vector<RecordId> sourceIds;
  if (!ListAllIds(*mainStore, mainIds) || !ListAllIds(source, sourceIds)) return false;
  std::vector<uint8_t> record;
  std::vector<uint8_t> stored;
  for (RecordId sourceId : sourceIds) {
    if (!ReadWhole(source, sourceId, record)) return false;
    const uint32_t length = static_cast<uint32_t>(record.size());
    RecordId target = FreeId;
    for (RecordId mainId : mainIds) {
      if (!ReadWhole(*mainStore, mainId, stored)) return false;
      if (SameConnName(record.data(), record.size(), stored.data(), stored.size())) {
        target = mainId;
        break;
      }
    }
    const bool ok = target != FreeId ? mainStore->Update(target, record.data(), length) != 0
                                     : mainStore->Add(record.data(), length) != FreeId;
    if (!ok) return false;
  }
  return true;
}

}  // namespace

int MergeStores(int argc, char** argv, platform::Env* env) {
  std::string mainPath = tool_store::FileName;
  std::string sourcePath;
  bool sourceReadOnly = true;
  if (argc >= 4) {
    mainPath = JoinPath(argv[3], tool_store::FileName);
    sourcePath = JoinPath(argv[3], argv[2]);
    sourceReadOnly = false;
  } else if (argc == 3) {
    sourcePath = argv[2];
  }

  mainStore = tool_store::MakeStore(mainPath, false, env);
  // Without a source name there is nothing that could be opened.
  RecordStore* source =
      argc >= 3 ? tool_store::MakeStore(sourcePath, sourceReadOnly, env) : nullptr;
  if (!source || !source->IsOpen() || !mainStore->IsOpen()) {
    delete mainStore;
    mainStore = nullptr;
    delete source;
    std::fputs("Bad INI files\n", stdout);
    return 1;
  }

  // The whole merge is one transaction: it lands whole or, after any failure, not at all.
  bool merged = mainStore->BeginTransaction() != 0;
  if (merged && MergeRecords(*source)) {
    merged = mainStore->CommitTransaction() != 0;
  } else {
    mainStore->AbortTransaction();
    merged = false;
  }

  delete mainStore;
  mainStore = nullptr;
  delete source;
  if (!merged) {
    std::puts("Merge unsuccessful.");
    return 1;
  }
  return 0;
}

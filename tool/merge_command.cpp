// MERGE. Records are opaque bytes apart from the connection name at offset 8; each source record
// is copied whole, whatever its length.
#include "tool/merge_command.h"

#include <cstdio>
#include <string>

#include "tool/command_line.h"
#include "tool/main_store.h"
#include "tool/name_map.h"
#include "tool/service_entry.h"

namespace {

// Copies every source record into the main store, inside the main store's open transaction.
// False when either store could not be read through or a record could not be stored.
bool MergeRecords(RecordStore& source) {
  // The main store is read once, before the first source record, into the first id of every
  // name in chain order: a record that this merge adds is never matched by a later source
  // record, and a replaced record keeps its name, so the map stays true throughout.
  NameMap mainByName;
  const int readMain =
      mainStore->ForEachRecord([&](RecordId id, const uint8_t* data, uint32_t length) {
        const uint8_t* name;
        size_t nameLength;
        if (StoredConnName(data, length, name, nameLength)) mainByName.Insert(name, nameLength, id);
        return true;
      });
  if (!readMain || !mainStore->IsOpen()) return false;

  bool stored = true;
  const int readSource = source.ForEachRecord([&](RecordId, const uint8_t* data, uint32_t length) {
    const uint8_t* name;
    size_t nameLength;
    RecordId match = FreeId;
    const bool named = StoredConnName(data, length, name, nameLength) &&
                       mainByName.Find(name, nameLength, match);
    stored = named ? mainStore->Update(match, data, length) != 0
                   : mainStore->Add(data, length) != FreeId;
    return stored;
  });
  return readSource && source.IsOpen() && stored;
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

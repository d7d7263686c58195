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

void MergeRecords(RecordStore& source) {
  // The main store's ids are listed once, before the first source record: a record that this
  // merge adds is never matched by a later source record.
  const std::vector<RecordId> mainIds = ListAllIds(*mainStore);
  WholeRecord record;
  WholeRecord stored;
  for (RecordId sourceId : ListAllIds(source)) {
    if (!record.Read(source, sourceId)) continue;

    RecordId target = FreeId;
    for (RecordId mainId : mainIds) {
      if (!stored.Read(*mainStore, mainId)) continue;
      if (SameConnName(record.Data(), record.Length(), stored.Data(), stored.Length())) {
        target = mainId;
        break;
      }
    }
    if (target != FreeId) {
      mainStore->Update(target, record.Data(), record.Length());
    } else {
      mainStore->Add(record.Data(), record.Length());
    }
  }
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

  MergeRecords(*source);

  delete mainStore;
  mainStore = nullptr;
  delete source;
  return 0;
}

// The merge of one service store into another, as MERGE makes it: every source record whose
// connection name a main-store record has replaces the first such record, every other one is
// added, all in one transaction. The tool's MERGE and the companion's preview of it both run
// this, so that what the preview shows is what the merge does. Records are opaque bytes apart
// from the connection name of the service entry layout.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "store/record_store.h"

// The two files of a merge, from the names its command line gives.
struct MergePaths {
  bool hasSource = false;  // false: no source name was given, so there is nothing to open
  std::string main;
  std::string source;
  bool sourceReadOnly = true;  // the one-name form reads the source; the directory form opens
                               // it as a writer (and so compacts it)
};

// directory followed by name, with the platform's separator between them unless directory is
// empty (the current directory) or already ends in a separator.
std::string JoinPath(const std::string& directory, const std::string& name);

// sourceName null: none given. With a directory, both files are taken from it (the main store as
// mainFileName there); without, the source is sourceName as given and the main store is
// mainFileName in the current directory.
MergePaths ResolveMergePaths(const char* mainFileName, const char* sourceName,
                             const char* directory);

// What the merge did with one source record.
struct MergeStep {
  enum class Action { Replaced, Added };
  Action action;
  RecordId sourceId;
  // Replaced: the main-store record that now holds the source's bytes (it keeps its id).
  // Added: the id the new record got.
  RecordId mainId;
  const uint8_t* data;  // the source record, valid during the call only
  uint32_t length;
};

// Merges every record of source into main in one transaction and reports each step to onStep
// (which may be empty) as it is made. True when the transaction committed; otherwise nothing of
// it is in main and the steps reported are void. Neither store may be used by onStep.
bool MergeServiceStores(RecordStore& main, RecordStore& source,
                        const std::function<void(const MergeStep&)>& onStep);

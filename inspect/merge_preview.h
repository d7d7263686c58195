// What a MERGE would do, found by running the merge itself (service/service_merge.h) on
// copy-on-write views of its two files: the real files are only read, what the merge changes is
// held in memory, and nothing is created, not even a missing file, which the view holds as the
// empty store MERGE would make of it.
#pragma once

#include <vector>

#include "inspect/entry_changes.h"
#include "inspect/output.h"
#include "platform/env.h"
#include "service/service_merge.h"
#include "store/record_store.h"

struct PreviewStep {
  bool replaced = false;     // false: added
  RecordId mainId = FreeId;  // replaced: the record that takes the source's bytes
  RecordBytes before;        // replaced: that record's bytes until this step
  RecordBytes after;         // the source record
};

// The steps of the merge of paths, in the order the merge makes them. Returns exit_status::Ok,
// or, after one line on err, FileUnusable when a file cannot be read, its header makes it no
// store, or the merge would fail (MERGE would print "Bad INI files" or "Merge unsuccessful.").
int PreviewMerge(platform::Env& env, const MergePaths& paths, std::vector<PreviewStep>& steps,
                 Output& err);

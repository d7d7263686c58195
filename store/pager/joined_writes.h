// Applying a commit's runs of bytes to the store with few system calls: runs that follow each
// other without a gap (a long stretch of appended records lies in many pending pages) are
// gathered and written with one call.
#pragma once

#include <vector>

#include "platform/file.h"
#include "store/pager/pending_writes.h"

// Writes every run, in ascending order and disjoint, to file. False at the first write that fails.
bool WriteJoined(platform::File& file, const std::vector<PendingWrites::Run>& runs);

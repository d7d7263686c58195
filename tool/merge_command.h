// MERGE: copies every record of a second store file into the main store, replacing records of
// the same connection name and adding the others.
#pragma once

#include "platform/env.h"

// Returns the exit status: 0 after a merge, 1 after "Bad INI files". env null: the real one.
int MergeStores(int argc, char** argv, platform::Env* env = nullptr);

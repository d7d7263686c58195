// What a compaction would do to a store, found by running the store's own compaction on a
// copy-on-write view of the file: the real file is only read, its changed parts are kept in
// memory, and nothing is estimated.
#pragma once

#include <cstdint>
#include <string>

#include "platform/env.h"

struct CompactionPreview {
  bool ran = false;        // false: the store refuses to be opened for writing (a damaged index)
  uint64_t sizeAfter = 0;  // the file's size afterwards
  uint32_t blocksAfter = 0;
};

// The compaction of the store at path in env, which is opened only for reading.
CompactionPreview PreviewCompaction(platform::Env& env, const std::string& path);

// What a compaction would do to a store, found by running the store's own compaction on an
// in-memory copy of the file: the real file is not touched and nothing is estimated.
#pragma once

#include <cstdint>
#include <vector>

struct CompactionPreview {
  bool ran = false;        // false: the store refuses to be opened for writing (a damaged index)
  uint64_t sizeAfter = 0;  // the file's size afterwards
  uint32_t blocksAfter = 0;
};

CompactionPreview PreviewCompaction(const std::vector<uint8_t>& image);

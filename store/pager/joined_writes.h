// Applying a commit's runs of bytes to the store with few system calls: runs that touch or lie
// close together (a stretch of appended records over many pending pages, index blocks a few KiB
// apart) are gathered, with the unchanged bytes between them, and written with one call.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "platform/file.h"
#include "store/pager/pending_writes.h"

// The most bytes gathered for one write: a few dozen system calls for a merge's megabytes,
// and a buffer small enough to cost the run no more page faults than it saves.
constexpr uint32_t MaxJoined = 64u << 10;
// Runs join across fewer unchanged bytes than a page of the system's cache: such a gap holds no
// whole page, so every byte written again lies in a page that the runs beside it make the disk
// write anyway, and what a torn write could hit is what it could hit without the joining.
constexpr uint32_t MaxGap = 4096 - 1;

// Gives the n bytes at offset that lie between two runs, as the file is to hold them after the
// commit (the file's own bytes, or zeros where it grows). False when they cannot be read.
using GapReader = std::function<bool(uint32_t offset, uint8_t* out, uint32_t n)>;

// Writes every run (ascending, disjoint) to file. False at the first write or read that fails.
bool WriteJoined(platform::File& file, const std::vector<PendingWrites::Run>& runs,
                 const GapReader& readGap);

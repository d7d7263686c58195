// What recover takes from a damaged store and what it leaves out. One walk of the chain that
// trusts nothing (the chain stops at the first block it cannot take), then every record entry in
// chain order is either kept or left out with the reason, in words for people. A record is kept
// when it can be read whole and belongs to the store: its bytes lie in the file, it is a
// well-formed service entry (so that the new store is sound as check sees it), and no record of
// its id was kept before it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "inspect/output.h"
#include "inspect/store_source.h"

struct SalvageCounts {
  uint64_t kept = 0;
  uint64_t recordsLeftOut = 0;
  uint64_t blocksLeftOut = 0;
};

// Takes one kept record: its id and its bytes. False when it cannot be taken (the new store is
// full); the salvage then stops.
using KeepRecord = std::function<bool(RecordId id, const uint8_t* bytes, uint32_t length)>;
// Takes one line that says what was left out and why, without a line end.
using LeaveOut = std::function<void(const std::string& line)>;

enum class SalvageEnd { Done, Unreadable, NotKept };

// Salvages the store that source has opened and verified, whose index RequireIndex accepted.
// Unreadable (after one line on err) when a read of the file failed; NotKept when keep refused a
// record.
SalvageEnd SalvageRecords(StoreSource& source, const KeepRecord& keep, const LeaveOut& leaveOut,
                          SalvageCounts& counts, Output& err);

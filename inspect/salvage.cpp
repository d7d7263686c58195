// The salvage of a damaged store: the chain walked with a visited set and every block bounded by
// the file, a block read a piece at a time as the check reads it, then each record entry judged
// in chain order. Memory follows the number of entries; only one record's bytes are held at once.
#include "inspect/salvage.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "inspect/escape.h"
#include "inspect/service_view.h"
#include "inspect/store_image.h"
#include "service/service_entry.h"

namespace {

// The entries of a block read at a time.
constexpr uint32_t EntriesPerRead = 4096;

struct ChainRecord {
  IndexEntry entry;
  uint64_t where;  // the entry's own file position
};

// The record entries of the chain in chain order, up to the first block that cannot be taken;
// lost says why that block is left out (empty when the chain ends where it should). False when
// a read failed.
bool WalkChain(StoreSource& source, std::vector<ChainRecord>& records, std::string& lost) {
  const StoreHeader& header = source.report.header;
  const uint64_t blockSize = BlockSizeFor(header.entriesPerBlock);
  std::unordered_set<uint32_t> visited;
  std::vector<uint8_t> bytes(BlockNextSize +
                             std::min(header.entriesPerBlock, EntriesPerRead) * IndexEntrySize);
  uint32_t position = header.firstBlockOffset;
  for (uint32_t blockNumber = 0; position != 0; ++blockNumber) {
    const std::string block = "block " + std::to_string(blockNumber) + " at " + Hex32(position);
    if (!visited.insert(position).second) {
      lost = block + ": the chain leads back to it, a block already read (a loop)";
      return true;
    }
    if (position + blockSize > source.size) {
      lost = block + ": it reaches past the end of the file, and the entries it lists are lost";
      return true;
    }
    uint32_t next = 0;
    for (uint32_t first = 0; first < header.entriesPerBlock; first += EntriesPerRead) {
      const uint32_t count = std::min(header.entriesPerBlock - first, EntriesPerRead);
      const uint64_t from =
          position + BlockNextSize + static_cast<uint64_t>(first) * IndexEntrySize;
      // The first read takes the link as well, so that EntryOf finds the entries in place.
      const uint32_t linkBytes = first == 0 ? BlockNextSize : 0;
      if (!source.file->ReadAt(static_cast<uint32_t>(from - linkBytes),
                               bytes.data() + BlockNextSize - linkBytes,
                               linkBytes + count * IndexEntrySize)) {
        return false;
      }
      if (first == 0) next = BlockNextOf(bytes.data());
      for (uint32_t i = 0; i < count; ++i) {
        const IndexEntry e = EntryOf(bytes.data(), i);
        // Free extents and empty slots hold no record: the new store has space of its own.
        if (e.id == FreeId) continue;
        records.push_back(ChainRecord{e, from + static_cast<uint64_t>(i) * IndexEntrySize});
      }
    }
    position = next;
  }
  return true;
}

}  // namespace

SalvageEnd SalvageRecords(StoreSource& source, const KeepRecord& keep, const LeaveOut& leaveOut,
                          SalvageCounts& counts, Output& err) {
  counts = SalvageCounts();
  std::vector<ChainRecord> records;
  std::string lostBlock;
  if (!WalkChain(source, records, lostBlock)) {
    PrintError(err, source.path + ": " + ImageErrorText(ImageError::Unreadable));
    return SalvageEnd::Unreadable;
  }

  // The first record kept under each id, by its offset.
  std::unordered_map<RecordId, uint32_t> keptAt;
  std::vector<uint8_t> bytes;
  for (const ChainRecord& record : records) {
    const IndexEntry& e = record.entry;
    std::string why;
    const auto kept = keptAt.find(e.id);
    if (e.offset == 0) {
      leaveOut("record " + Hex32(e.id) + " (entry at " + HexPosition(record.where) +
               "): its entry gives no offset");
      ++counts.recordsLeftOut;
      continue;
    }
    if (static_cast<uint64_t>(e.offset) + e.length > source.size) {
      why = "it reaches past the end of the file";
    } else if (kept != keptAt.end()) {
      why = "its id is taken by the record kept at " + Hex32(kept->second);
    } else if (e.length != service_entry::Size) {
      why = "it is " + EntryLengthText(e.length);
    } else {
      if (!ReadRecord(source, e, bytes, err)) return SalvageEnd::Unreadable;
      const ServiceView view = ViewRecordBytes(e, true, bytes.data());
      if (!view.unterminated.empty()) {
        why = "it has no terminating NUL in " + Join(view.unterminated, ", ");
      }
    }
    if (!why.empty()) {
      leaveOut("record " + Hex32(e.id) + " at " + Hex32(e.offset) + "+" + std::to_string(e.length) +
               ": " + why);
      ++counts.recordsLeftOut;
      continue;
    }
    if (!keep(e.id, bytes.data(), e.length)) return SalvageEnd::NotKept;
    keptAt.emplace(e.id, e.offset);
    ++counts.kept;
  }
  if (!lostBlock.empty()) {
    leaveOut(lostBlock);
    ++counts.blocksLeftOut;
  }
  return SalvageEnd::Done;
}

// recover: a new, sound store from what can be salvaged of a damaged one (salvage.h). The damaged
// file is opened as the other reading commands open it, so not a byte of it is written. The new
// store is built as load builds one: in memory, by the store's own writes (Update under each
// kept id, in chain order), and created only at the end, in one step that refuses any name that
// exists. What was left out is told once the new store exists, so that a refused run says only
// why it was refused.
#include <vector>

#include "inspect/commands.h"
#include "inspect/escape.h"
#include "inspect/exit_status.h"
#include "inspect/new_store.h"
#include "inspect/salvage.h"
#include "inspect/store_source.h"

namespace {

// Whether something already answers to path: checked before the salvage, so that a name that is
// taken costs no work. The create at the end refuses it again whatever came meanwhile.
bool NameTaken(platform::Env& env, const std::string& path) {
  platform::OpenError error = platform::OpenError::None;
  std::unique_ptr<platform::File> file =
      env.OpenExisting(path, platform::OpenMode::ReadOnly, error);
  return file || error == platform::OpenError::Busy || error == platform::OpenError::HeldHere;
}

int RefuseTakenName(Output& err, const std::string& path) {
  PrintError(err, path + ": exists already; recover makes only a new store");
  return exit_status::FileUnusable;
}

std::string LeftOutSummary(const SalvageCounts& counts) {
  if (counts.recordsLeftOut == 0 && counts.blocksLeftOut == 0) return "nothing left out";
  std::string text;
  if (counts.recordsLeftOut) text = Counted(counts.recordsLeftOut, "record");
  if (counts.recordsLeftOut && counts.blocksLeftOut) text += " and ";
  if (counts.blocksLeftOut) text += Counted(counts.blocksLeftOut, "block");
  return text + " left out";
}

}  // namespace

int RunRecover(platform::Env& env, const std::string& damagedPath, const std::string& newPath,
               Output& out, Output& err) {
  StoreSource source;
  if (!ReadStoreSource(env, damagedPath, source, err)) return exit_status::FileUnusable;
  // Without a usable header and first block there is no chain to salvage from.
  if (!RequireIndex(source, err)) return exit_status::FileUnusable;
  if (NameTaken(env, newPath)) return RefuseTakenName(err, newPath);

  std::vector<std::string> leftOut;
  SalvageCounts counts;
  SalvageEnd end = SalvageEnd::NotKept;
  std::vector<uint8_t> image;
  // The new store keeps the damaged one's entries per block, as load keeps the dump's.
  BuildStoreImage(
      source.report.header.entriesPerBlock,
      [&](RecordStore& store) {
        const KeepRecord keep = [&store](RecordId id, const uint8_t* bytes, uint32_t length) {
          return store.Update(id, bytes, length) != 0;
        };
        const LeaveOut leaveOut = [&leftOut](const std::string& line) { leftOut.push_back(line); };
        end = SalvageRecords(source, keep, leaveOut, counts, err);
        return end == SalvageEnd::Done;
      },
      image);
  if (end == SalvageEnd::Unreadable) return exit_status::FileUnusable;
  if (end == SalvageEnd::NotKept) {
    // Overlapping records can add up to more than one store file holds.
    PrintError(err, damagedPath + ": the records kept do not fit in one store file");
    return exit_status::BadDump;
  }

  const int created = CreateNewStore(env, newPath, image, "recover", err);
  if (created != exit_status::Ok) return created;
  for (const std::string& line : leftOut) PrintError(err, damagedPath + ": left out " + line);
  out.Write(newPath + ": " + Counted(counts.kept, "record") + " recovered from " + damagedPath +
            ", " + LeftOutSummary(counts) + "\n");
  return exit_status::Ok;
}

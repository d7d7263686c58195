// dump: every record of the store in chain order, as the text of dump_format.h. A dump must be
// faithful, so a store with a record whose bytes are not all in the file is refused whole.
#include "inspect/commands.h"
#include "inspect/dump_format.h"
#include "inspect/escape.h"
#include "inspect/exit_status.h"
#include "inspect/store_source.h"

int RunDump(platform::Env& env, const std::string& path, Output& out, Output& err) {
  StoreSource source;
  if (!ReadStoreSource(env, path, source, err)) return exit_status::FileUnusable;
  if (!RequireIndex(source, err)) return exit_status::FileUnusable;
  const StoreReport& report = source.report;
  for (const IndexEntry& entry : report.recordEntries) {
    if (static_cast<uint64_t>(entry.offset) + entry.length > source.size) {
      PrintError(err, path + ": record " + Hex32(entry.id) +
                          " reaches past the end of the file; nothing dumped");
      return exit_status::FileUnusable;
    }
  }
  WarnIfDamaged(source, err);

  out.Write(DumpHeaderLine(report.header.entriesPerBlock, report.recordEntries.size()));
  std::vector<uint8_t> bytes;
  for (const IndexEntry& entry : report.recordEntries) {
    if (!ReadRecord(source, entry, bytes, err)) return exit_status::FileUnusable;
    out.Write(DumpRecordLine(entry.id, bytes.data(), entry.length));
  }
  return exit_status::Ok;
}

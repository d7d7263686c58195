// stat: the store's sizes and counts, one "name: value" line each, and what a compaction would
// give back.
#include "inspect/commands.h"
#include "inspect/compaction_preview.h"
#include "inspect/escape.h"
#include "inspect/exit_status.h"
#include "inspect/store_source.h"

namespace {

// Values line up at column 16, the colon counted: "file:" is 5 characters and gets 11 spaces. A
// longer label gets one space, and the test before the subtraction keeps the unsigned difference
// from wrapping.
void Line(Output& out, const char* name, const std::string& value) {
  std::string line = name;
  line += ":";
  line.append(line.size() < 16 ? 16 - line.size() : 1, ' ');
  out.Write(line + value + "\n");
}

}  // namespace

int RunStat(platform::Env& env, const std::string& path, Output& out, Output& err) {
  StoreSource source;
  if (!ReadStoreSource(env, path, source, err)) return exit_status::FileUnusable;
  if (!RequireIndex(source, err)) return exit_status::FileUnusable;
  // Damage only warns: the figures below then cover what the verifier could follow, and the
  // command still ends with Ok.
  WarnIfDamaged(source, err);

  const StoreReport& r = source.report;
  Line(out, "file", path);
  Line(out, "file size", Counted(source.size, "byte"));
  Line(out, "entries/block", std::to_string(r.header.entriesPerBlock));
  Line(out, "blocks", std::to_string(r.blocks));
  Line(out, "records", std::to_string(r.records) + " (" + Counted(r.recordBytes, "byte") + ")");
  Line(out, "free extents",
       std::to_string(r.freeExtents) + " (" + Counted(r.freeBytes, "byte") + ")");
  Line(out, "empty slots", std::to_string(r.emptySlots));
  Line(out, "problems", std::to_string(r.problems.size()));

  const CompactionPreview preview = PreviewCompaction(source.view, source.path);
  if (!preview.ran) {
    Line(out, "compaction", "not possible: the store refuses to be opened for writing");
  } else {
    // Both differences are unsigned, so a preview that comes out larger counts as 0 instead of
    // wrapping: 1000 bytes now and 600 after shrinks by 400, 1000 now and 1200 after by 0.
    const uint64_t shrink = source.size > preview.sizeAfter ? source.size - preview.sizeAfter : 0;
    const uint32_t released = r.blocks > preview.blocksAfter ? r.blocks - preview.blocksAfter : 0;
    Line(out, "compaction",
         "shrinks the file by " + Counted(shrink, "byte") + ", releases " +
             Counted(released, "block"));
  }
  return exit_status::Ok;
}

// list: the records of a store as service entries, as a table for people or as TSV or JSON for
// programs. Records that are no well-formed entry are listed too, with what is wrong with them.
#include <string>
#include <vector>

#include "inspect/commands.h"
#include "inspect/escape.h"
#include "inspect/exit_status.h"
#include "inspect/service_view.h"
#include "inspect/store_source.h"

namespace {

// ExtraID1 and ExtraID2 are worth showing only where they differ from TextID, which is what the
// tool writes there.
bool ExtraIdsDiffer(const ServiceView& v) {
  // A record without fields counts as not differing, so callers need no check of their own. One
  // differing id is enough: TextID 5 with ExtraID1 5 and ExtraID2 7 gives true, and both extra ids
  // are then shown.
  return v.hasFields && (v.extraId1 != v.textId || v.extraId2 != v.textId);
}

const std::vector<std::string>& TableHeader() {
  static const std::vector<std::string> header = {"ConnName", "Gather", "Service", "DLL", "Attribs",
                                                  "BitmapID", "TextID", "Id",      "Note"};
  return header;
}

// The cells of an entry's fields that the table and the TSV share, in their order.
std::vector<std::string> FieldCells(const ServiceView& v) {
  return {
      EscapeText(v.connName),  EscapeText(GatherCommandLine(v)), EscapeText(ServiceCommandLine(v)),
      EscapeText(v.dllName),   std::to_string(v.attribs),        std::to_string(v.bitmapId),
      std::to_string(v.textId)};
}

std::vector<std::string> TableRow(const ServiceView& v) {
  std::vector<std::string> notes = RecordFaults(v);
  if (ExtraIdsDiffer(v)) {
    notes.insert(notes.begin(), "ExtraID1=" + std::to_string(v.extraId1) +
                                    " ExtraID2=" + std::to_string(v.extraId2));
  }
  std::vector<std::string> cells = v.hasFields ? FieldCells(v) : std::vector<std::string>(7);
  cells.push_back(Hex32(v.id));
  cells.push_back(Join(notes, ", "));
  return cells;
}

constexpr const char* TsvHeader =
    "ServiceConnName\tGatherCommandLine\tServiceCommandLine\tServiceDLLName\tAttribs\t"
    "BitmapID\tTextID\tExtraID1\tExtraID2\tRecordId\tLength\tStatus\n";

std::string TsvLine(const ServiceView& v) {
  std::vector<std::string> cells;
  if (v.hasFields) {
    const bool extras = ExtraIdsDiffer(v);
    cells = FieldCells(v);
    cells.push_back(extras ? std::to_string(v.extraId1) : "");
    cells.push_back(extras ? std::to_string(v.extraId2) : "");
  } else {
    cells.assign(9, "");
  }
  const std::vector<std::string> faults = RecordFaults(v);
  cells.push_back(Hex32(v.id));
  cells.push_back(std::to_string(v.length));
  cells.push_back(faults.empty() ? "ok" : Join(faults, ","));
  return Join(cells, "\t") + "\n";
}

// One element of the JSON array, with the comma that follows it unless it is the last. Built
// piece by piece into one string: a listing makes one for every record.
std::string JsonObject(const ServiceView& v, bool last) {
  std::string object;
  object.reserve(320);
  const auto field = [&object](const char* name, const std::string& json) {
    object.append(", \"").append(name).append("\": ").append(json);
  };
  object.append("  {\"RecordId\": ").append(JsonString(Hex32(v.id)));
  field("Length", std::to_string(v.length));
  // Always an array of strings, the words of the TSV's Status field: ["ok"] or the marks.
  std::vector<std::string> status = RecordFaults(v);
  if (status.empty()) status.push_back("ok");
  object.append(", \"Status\": [");
  for (size_t f = 0; f < status.size(); ++f) {
    if (f) object.append(", ");
    object.append(JsonString(status[f]));
  }
  object.append("]");
  if (v.hasFields) {
    field("ServiceConnName", JsonString(v.connName));
    field("GatherCommandLine", JsonString(GatherCommandLine(v)));
    field("ServiceCommandLine", JsonString(ServiceCommandLine(v)));
    field("ServiceDLLName", JsonString(v.dllName));
    field("Attribs", std::to_string(v.attribs));
    field("BitmapID", std::to_string(v.bitmapId));
    field("TextID", std::to_string(v.textId));
    if (ExtraIdsDiffer(v)) {
      field("ExtraID1", std::to_string(v.extraId1));
      field("ExtraID2", std::to_string(v.extraId2));
    }
  }
  object.append(last ? "}\n" : "},\n");
  return object;
}

}  // namespace

int RunList(platform::Env& env, const std::string& path, ListFormat format, Output& out,
            Output& err) {
  StoreSource source;
  if (!ReadStoreSource(env, path, source, err)) return exit_status::FileUnusable;
  if (!RequireIndex(source, err)) return exit_status::FileUnusable;
  WarnIfDamaged(source, err);

  // Every record is read once before anything is written, so that a store whose records cannot
  // be read says so with nothing on standard output; the table's columns are measured on the
  // way. Then each is read again where it lies (the mapping's bytes, no copy of the file) and
  // written: no more than one entry's fields are held at a time, however large the store.
  const std::vector<IndexEntry>& entries = source.report.recordEntries;
  ServiceView view;
  std::vector<size_t> widths;
  if (format == ListFormat::Table) FitColumns(TableHeader(), widths);
  std::vector<uint8_t> bytes;
  for (const IndexEntry& entry : entries) {
    if (format != ListFormat::Table) {
      // Only whether what the listing reads of it can be read counts here.
      if (!ReadEntryBytes(source, entry, bytes, err)) return exit_status::FileUnusable;
      continue;
    }
    if (!ViewSourceRecord(source, entry, view, err)) return exit_status::FileUnusable;
    FitColumns(TableRow(view), widths);
  }
  if (entries.empty()) {
    if (format == ListFormat::Table) out.Write("(no service entries)\n");
    if (format == ListFormat::Json) out.Write("[]\n");
  } else if (format == ListFormat::Table) {
    WriteTableRow(TableHeader(), widths, out);
  } else if (format == ListFormat::Json) {
    out.Write("[\n");
  }
  if (format == ListFormat::Tsv) out.Write(TsvHeader);
  for (size_t i = 0; i < entries.size(); ++i) {
    if (!ViewSourceRecord(source, entries[i], view, err)) return exit_status::FileUnusable;
    switch (format) {
      case ListFormat::Table:
        WriteTableRow(TableRow(view), widths, out);
        break;
      case ListFormat::Tsv:
        out.Write(TsvLine(view));
        break;
      case ListFormat::Json:
        out.Write(JsonObject(view, i + 1 == entries.size()));
        break;
    }
  }
  if (format == ListFormat::Json && !entries.empty()) out.Write("]\n");
  return exit_status::Ok;
}

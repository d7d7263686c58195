// list: the records of a store as service entries, as a table for people or as TSV or JSON for
// programs. Records that are no well-formed entry are listed too, with what is wrong with them.
#include <algorithm>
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

// Gathers all the rows before printing, because the column widths depend on the widest cell of
// each column, the heading included.
void WriteTable(const std::vector<ServiceView>& views, Output& out) {
  if (views.empty()) {
    out.Write("(no service entries)\n");
    return;
  }
  std::vector<std::vector<std::string>> rows;
  rows.push_back(
      {"ConnName", "Gather", "Service", "DLL", "Attribs", "BitmapID", "TextID", "Id", "Note"});
  for (const ServiceView& v : views) {
    std::vector<std::string> notes = RecordFaults(v);
    if (ExtraIdsDiffer(v)) {
      // Put in front, so that the extra ids come before the marks of what is wrong with the
      // record.
      notes.insert(notes.begin(), "ExtraID1=" + std::to_string(v.extraId1) +
                                      " ExtraID2=" + std::to_string(v.extraId2));
    }
    if (v.hasFields) {
      rows.push_back({EscapeText(v.connName), EscapeText(GatherCommandLine(v)),
                      EscapeText(ServiceCommandLine(v)), EscapeText(v.dllName),
                      std::to_string(v.attribs), std::to_string(v.bitmapId),
                      std::to_string(v.textId), Hex32(v.id), Join(notes, ", ")});
    } else {
      // Seven blanks keep Id and Note under their headings; the note then says why the fields are
      // missing.
      rows.push_back({"", "", "", "", "", "", "", Hex32(v.id), Join(notes, ", ")});
    }
  }
  // The argument is rows of strings, so this picks the overload from output.h and does not call
  // this function again.
  WriteTable(rows, out);
}

// The heading is written even for an empty list, so a program reading the output still finds the
// column names.
void WriteTsv(const std::vector<ServiceView>& views, Output& out) {
  out.Write(
      "ServiceConnName\tGatherCommandLine\tServiceCommandLine\tServiceDLLName\tAttribs\t"
      "BitmapID\tTextID\tExtraID1\tExtraID2\tRecordId\tLength\tStatus\n");
  for (const ServiceView& v : views) {
    std::vector<std::string> cells;
    if (v.hasFields) {
      const bool extras = ExtraIdsDiffer(v);
      // Extra ids equal to TextID become empty cells and are not dropped, since a missing cell
      // would shift RecordId, Length and Status to the left.
      cells = {EscapeText(v.connName),
               EscapeText(GatherCommandLine(v)),
               EscapeText(ServiceCommandLine(v)),
               EscapeText(v.dllName),
               std::to_string(v.attribs),
               std::to_string(v.bitmapId),
               std::to_string(v.textId),
               extras ? std::to_string(v.extraId1) : "",
               extras ? std::to_string(v.extraId2) : ""};
    } else {
      // Nine blanks stand for the fields; with the three cells pushed below, the line has the
      // heading's twelve cells either way.
      cells.assign(9, "");
    }
    const std::vector<std::string> faults = RecordFaults(v);
    cells.push_back(Hex32(v.id));
    cells.push_back(std::to_string(v.length));
    cells.push_back(faults.empty() ? "ok" : Join(faults, ","));
    out.Write(Join(cells, "\t") + "\n");
  }
}

// Text goes through JsonString alone, not EscapeText as in the other two formats; escaping it
// twice would change the values a parser gets back.
void WriteJson(const std::vector<ServiceView>& views, Output& out) {
  if (views.empty()) {
    out.Write("[]\n");
    return;
  }
  out.Write("[\n");
  for (size_t i = 0; i < views.size(); ++i) {
    const ServiceView& v = views[i];
    std::string object =
        "  {\"RecordId\": " + JsonString(Hex32(v.id)) + ", \"Length\": " + std::to_string(v.length);
    // Always an array of strings, the words of the TSV's Status field: ["ok"] or the marks.
    std::vector<std::string> status = RecordFaults(v);
    if (status.empty()) status.push_back("ok");
    object += ", \"Status\": [";
    for (size_t f = 0; f < status.size(); ++f) object += (f ? ", " : "") + JsonString(status[f]);
    object += "]";
    // A record without fields leaves these keys out, where the TSV has empty cells. Readers must
    // test for the keys; RecordId, Length and Status are there in both cases.
    if (v.hasFields) {
      object += ", \"ServiceConnName\": " + JsonString(v.connName) +
                ", \"GatherCommandLine\": " + JsonString(GatherCommandLine(v)) +
                ", \"ServiceCommandLine\": " + JsonString(ServiceCommandLine(v)) +
                ", \"ServiceDLLName\": " + JsonString(v.dllName) +
                ", \"Attribs\": " + std::to_string(v.attribs) +
                ", \"BitmapID\": " + std::to_string(v.bitmapId) +
                ", \"TextID\": " + std::to_string(v.textId);
      if (ExtraIdsDiffer(v)) {
        object += ", \"ExtraID1\": " + std::to_string(v.extraId1) +
                  ", \"ExtraID2\": " + std::to_string(v.extraId2);
      }
    }
    // JSON allows no comma after the last element: of three views, those at 0 and 1 end in "},",
    // the one at 2 in "}".
    object += i + 1 < views.size() ? "},\n" : "}\n";
    out.Write(object);
  }
  out.Write("]\n");
}

}  // namespace

// Collects every view before writing any, so a record that cannot be read ends the command with
// nothing on out, not with half a table or an unclosed JSON array.
int RunList(platform::Env& env, const std::string& path, ListFormat format, Output& out,
            Output& err) {
  StoreSource source;
  if (!ReadStoreSource(env, path, source, err)) return exit_status::FileUnusable;
  if (!RequireIndex(source, err)) return exit_status::FileUnusable;
  WarnIfDamaged(source, err);

  std::vector<ServiceView> views;
  for (const IndexEntry& entry : source.report.recordEntries) {
    // The view is added first and filled in place; if that fails, the whole list is dropped with
    // the return.
    views.emplace_back();
    if (!ViewSourceRecord(source, entry, views.back(), err)) return exit_status::FileUnusable;
  }
  switch (format) {
    case ListFormat::Table:
      WriteTable(views, out);
      break;
    case ListFormat::Tsv:
      WriteTsv(views, out);
      break;
    case ListFormat::Json:
      WriteJson(views, out);
      break;
  }
  // Faults in single records show up in the listing, not in the exit status.
  return exit_status::Ok;
}

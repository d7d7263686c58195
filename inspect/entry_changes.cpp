// Field-by-field comparison of two records read as service entries, and the three ways of
// writing a report of changed entries.
#include "inspect/entry_changes.h"

#include <algorithm>

#include "inspect/escape.h"
#include "inspect/service_view.h"
#include "service/service_entry.h"
#include "service/service_merge.h"

namespace {

// Presents the record as a buffer that holds nothing else, at offset 0 and with its full length,
// so that ViewRecord, which works from an index entry, can read it.
ServiceView View(const RecordBytes& record) {
  IndexEntry entry;
  entry.offset = 0;
  entry.length = static_cast<uint32_t>(record.size());
  return ViewRecord(record.data(), record.size(), entry);
}

std::string HexBytes(const RecordBytes& record) {
  static const char digits[] = "0123456789ABCDEF";
  std::string text;
  for (uint8_t byte : record) {
    text += digits[byte >> 4];
    text += digits[byte & 15];
  }
  return text;
}

void AddIfDiffers(std::vector<FieldChange>& changes, const char* field, const std::string& a,
                  const std::string& b) {
  if (a != b) changes.push_back({field, false, a, b});
}

// Numbers become text here but keep the numeric mark, by which Cell and JsonValue later leave them
// unescaped and unquoted. An int64_t holds signed and unsigned 32-bit values alike without
// changing them.
void AddIfDiffers(std::vector<FieldChange>& changes, const char* field, int64_t a, int64_t b) {
  if (a != b) changes.push_back({field, true, std::to_string(a), std::to_string(b)});
}

std::string Cell(const FieldChange& change, const std::string& value) {
  return change.numeric ? value : EscapeText(value);
}

std::string JsonValue(const FieldChange& change, const std::string& value) {
  return change.numeric ? value : JsonString(value);
}

// The table's rows: one per changed field, or one without a field for an entry that has none.
void WriteTable(const std::vector<EntryChange>& changes, const ChangeColumns& columns,
                Output& out) {
  // Each format has its own form of an empty report: this text in the table, the heading alone in
  // TSV and an empty array in JSON.
  if (changes.empty()) {
    out.Write(std::string(columns.nothing) + "\n");
    return;
  }
  std::vector<std::vector<std::string>> rows;
  std::vector<std::string> heading = {"Change", "ConnName"};
  for (const std::string& id : columns.idColumns) {
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // With the prefix "Record", "RecordId" becomes "Id"; an empty prefix, as diff passes, matches
    // too and cuts nothing.
    heading.push_back(
        id.rfind(columns.tableIdPrefix, 0) == 0 ? id.substr(columns.tableIdPrefix.size()) : id);
  }
  for (const char* name : {"Field", columns.before.c_str(), columns.after.c_str()}) {
    heading.push_back(name);
  }
  rows.push_back(heading);
  for (const EntryChange& c : changes) {
    std::vector<std::string> row = {c.change, EscapeText(c.connName)};
    row.insert(row.end(), c.ids.begin(), c.ids.end());
    // Such a row stays three cells shorter than the heading, so the rows handed on can differ in
    // length.
    if (c.fields.empty()) {
      rows.push_back(row);
      continue;
    }
    // The change, name and ids are repeated for every field, so each row can be read without the
    // one above it.
    for (const FieldChange& f : c.fields) {
      std::vector<std::string> fieldRow = row;
      fieldRow.push_back(f.field);
      fieldRow.push_back(Cell(f, f.before));
      fieldRow.push_back(Cell(f, f.after));
      rows.push_back(fieldRow);
    }
  }
  // This is the overload that takes finished rows, not a call back into this function.
  WriteTable(rows, out);
}

void WriteTsv(const std::vector<EntryChange>& changes, const ChangeColumns& columns, Output& out) {
  std::string heading = "Change\tServiceConnName";
  for (const std::string& id : columns.idColumns) heading += "\t" + id;
  out.Write(heading + "\tField\t" + columns.before + "\t" + columns.after + "\n");
  for (const EntryChange& c : changes) {
    std::string row = c.change + "\t" + EscapeText(c.connName);
    for (const std::string& id : c.ids) row += "\t" + id;
    if (c.fields.empty()) {
      // The three tabs stand for an empty field name and two empty values, which keeps the column
      // count equal to the heading's. That also needs one entry in ids, even an empty one, for
      // each id column.
      out.Write(row + "\t\t\t\n");
      continue;
    }
    for (const FieldChange& f : c.fields) {
      out.Write(row + "\t" + f.field + "\t" + Cell(f, f.before) + "\t" + Cell(f, f.after) + "\n");
    }
  }
}

void WriteJson(const std::vector<EntryChange>& changes, const ChangeColumns& columns, Output& out) {
  if (changes.empty()) {
    out.Write("[]\n");
    return;
  }
  out.Write("[\n");
  for (size_t i = 0; i < changes.size(); ++i) {
    const EntryChange& c = changes[i];
    std::string object = "  {\"Change\": " + JsonString(c.change) +
                         ", \"ServiceConnName\": " + JsonString(c.connName);
    for (size_t id = 0; id < c.ids.size(); ++id) {
      // An id that does not exist loses its key altogether: an only-in-A entry of diff has IdA but
      // no IdB. The position in ids selects the key, so ids must not be longer than idColumns.
      if (!c.ids[id].empty()) {
        object += ", " + JsonString(columns.idColumns[id]) + ": " + JsonString(c.ids[id]);
      }
    }
    if (!c.fields.empty()) {
      object += ", \"Fields\": [";
      for (size_t f = 0; f < c.fields.size(); ++f) {
        const FieldChange& field = c.fields[f];
        object += std::string(f ? ", " : "") + "{\"Field\": " + JsonString(field.field) + ", " +
                  JsonString(columns.before) + ": " + JsonValue(field, field.before) + ", " +
                  JsonString(columns.after) + ": " + JsonValue(field, field.after) + "}";
      }
      object += "]";
    }
    // JSON allows no comma after the last element, so the last object closes without one.
    object += i + 1 < changes.size() ? "},\n" : "}\n";
    out.Write(object);
  }
  out.Write("]\n");
}

}  // namespace

// The result is empty exactly when both records hold the same bytes; RunDiff relies on this to
// tell unchanged entries from changed ones.
std::vector<FieldChange> CompareRecords(const RecordBytes& a, const RecordBytes& b) {
  std::vector<FieldChange> changes;
  if (a == b) return changes;
  const ServiceView va = View(a);
  const ServiceView vb = View(b);
  if (va.hasFields && vb.hasFields) {
    AddIfDiffers(changes, "NumGatherArgs", va.numGatherArgs, vb.numGatherArgs);
    AddIfDiffers(changes, "NumServiceArgs", va.numServiceArgs, vb.numServiceArgs);
    AddIfDiffers(changes, "ServiceConnName", va.connName, vb.connName);
    AddIfDiffers(changes, "GatherCommandLine", GatherCommandLine(va), GatherCommandLine(vb));
    AddIfDiffers(changes, "ServiceCommandLine", ServiceCommandLine(va), ServiceCommandLine(vb));
    AddIfDiffers(changes, "ServiceDLLName", va.dllName, vb.dllName);
    AddIfDiffers(changes, "Attribs", va.attribs, vb.attribs);
    AddIfDiffers(changes, "BitmapID", va.bitmapId, vb.bitmapId);
    AddIfDiffers(changes, "TextID", va.textId, vb.textId);
    // The tool writes TextID into both; as in list, they are shown only where they do not.
    const auto tracksTextId = [](const ServiceView& v) {
      return v.extraId1 == v.textId && v.extraId2 == v.textId;
    };
    // One record that departs from its TextID is enough to compare the extra ids of both. TextID 5
    // with extras 5 and 5 against TextID 6 with extras 6 and 5 reports TextID and ExtraID1, while
    // ExtraID2 is equal and stays out. When both records follow TextID, leaving the extras out
    // hides nothing, since a difference in them is one in TextID.
    if (!tracksTextId(va) || !tracksTextId(vb)) {
      AddIfDiffers(changes, "ExtraID1", va.extraId1, vb.extraId1);
      AddIfDiffers(changes, "ExtraID2", va.extraId2, vb.extraId2);
    }
    // With no field reported, the bytes still differ, because equal records returned at the top.
    // Control then falls through to the Bytes entry, so the difference is not lost.
    if (!changes.empty()) return changes;
  } else {
    // Two unequal records of the same length add nothing here and are told apart by Bytes alone.
    AddIfDiffers(changes, "Length", static_cast<int64_t>(a.size()), static_cast<int64_t>(b.size()));
  }
  changes.push_back({"Bytes", false, HexBytes(a), HexBytes(b)});
  return changes;
}

// The name points into the record and is copied by its length, so the result does not depend on a
// NUL after it or on the record living on.
std::string ConnNameOf(const RecordBytes& record) {
  const uint8_t* name;
  size_t length;
  if (!StoredConnName(record.data(), record.size(), name, length)) return "";
  return std::string(reinterpret_cast<const char*>(name), length);
}

void WriteChanges(const std::vector<EntryChange>& changes, const ChangeColumns& columns,
                  ListFormat format, Output& out) {
  switch (format) {
    case ListFormat::Table:
      WriteTable(changes, columns, out);
      break;
    case ListFormat::Tsv:
      WriteTsv(changes, columns, out);
      break;
    case ListFormat::Json:
      WriteJson(changes, columns, out);
      break;
  }
}

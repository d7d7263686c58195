// Changes between service entries, as merge-preview and diff report them: which fields of two
// records differ, and the rows that name an entry and its changed fields, written as a table,
// TSV or JSON with the same escaping as list.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "inspect/commands.h"
#include "inspect/output.h"

using RecordBytes = std::vector<uint8_t>;

// One field whose value differs: texts are the field's bytes, numbers in decimal.
struct FieldChange {
  std::string field;
  bool numeric = false;
  std::string before, after;
};

// The fields in which record b differs from record a. Records of the entry's length compare
// field by field (ExtraID1 and ExtraID2 only where either record's differ from its TextID, as
// list shows them); others by Length and Bytes (hex). Records that differ only in bytes no field
// shows (behind a text's NUL) differ in Bytes.
std::vector<FieldChange> CompareRecords(const RecordBytes& a, const RecordBytes& b);

// The record's connection name as the merge matches it (empty when it has none).
std::string ConnNameOf(const RecordBytes& record);

// One entry of a report: what happened to it, its name, the record ids it has (one column per
// id, empty where there is none) and its changed fields.
struct EntryChange {
  std::string change;
  std::string connName;
  std::vector<std::string> ids;
  std::vector<FieldChange> fields;
};

// How a command names the columns of its report.
struct ChangeColumns {
  std::vector<std::string> idColumns;  // table and TSV headings and JSON keys of the ids
  std::string tableIdPrefix;           // stripped from idColumns in the table ("Record")
  std::string before, after;           // the two values' headings
  const char* nothing;                 // the table's text for a report without rows
};

void WriteChanges(const std::vector<EntryChange>& changes, const ChangeColumns& columns,
                  ListFormat format, Output& out);

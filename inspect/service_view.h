// A record of the store read as a service entry, for listing and checking. The record may be
// anything: only bytes inside both the file and the record are ever looked at, and a record that
// is no well-formed entry comes back marked, with what is wrong with it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "store/format/store_format.h"

struct ServiceView {
  RecordId id = FreeId;
  uint32_t offset = 0;
  uint32_t length = 0;

  bool insideFile = false;  // the record's bytes all lie in the file
  bool hasFields = false;   // inside the file and exactly an entry long: the fields below are read
  // Text fields up to their NUL, or the whole field when it has none (raw bytes).
  std::string connName, gatherProgram, gatherArgs, serviceProgram, serviceArgs, dllName;
  int32_t numGatherArgs = 0, numServiceArgs = 0;
  int32_t attribs = 0, bitmapId = 0, textId = 0, extraId1 = 0, extraId2 = 0;
  // The text fields (by their names in the entry layout) that hold no NUL.
  std::vector<std::string> unterminated;

  bool WellFormed() const { return hasFields && unterminated.empty(); }
};

// One text field of the entry layout.
struct EntryTextField {
  const char* name;
  uint32_t offset;
  uint32_t size;
};
// The six text fields, in layout order.
const std::vector<EntryTextField>& EntryTextFields();

// Reads the record that entry describes from the file image data[0, size).
ServiceView ViewRecord(const uint8_t* data, uint64_t size, const IndexEntry& entry);
// The same from the record's own bytes: record holds entry.length bytes when insideFile (the
// record lies wholly in the file) and the length is an entry's; otherwise it is not looked at.
ServiceView ViewRecordBytes(const IndexEntry& entry, bool insideFile, const uint8_t* record);

// The gather (service) command line as the tool was given it: the program, and when the
// arguments are not empty, one space and the arguments.
std::string GatherCommandLine(const ServiceView& view);
std::string ServiceCommandLine(const ServiceView& view);

// "N bytes long; a service entry has 193": what a record of another length is told as.
std::string EntryLengthText(uint32_t length);

// What is wrong with the record, as short tokens: "outside-file", "length=N",
// "unterminated=FIELD" (one per field). Empty for a well-formed entry.
std::vector<std::string> RecordFaults(const ServiceView& view);

// Decoding a record as a service entry, field by field at the layout's fixed offsets. The
// integers are read explicitly little-endian; the texts are taken up to their NUL but never
// past their field.
#include "inspect/service_view.h"

#include <cstring>

#include "inspect/escape.h"
#include "service/service_entry.h"

namespace {

namespace se = service_entry;

// The search is bounded by size, so a field without a NUL cannot run on into the next one;
// terminated then comes back false and all size bytes are the text. A NUL in the first byte gives
// an empty text that still counts as terminated.
std::string FieldText(const uint8_t* field, uint32_t size, bool& terminated) {
  const void* nul = std::memchr(field, 0, size);
  terminated = nul != nullptr;
  const uint32_t length =
      terminated ? static_cast<uint32_t>(static_cast<const uint8_t*>(nul) - field) : size;
  return std::string(reinterpret_cast<const char*>(field), length);
}

// The cast to signed turns a stored 0xFFFFFFFF into -1.
int32_t FieldInt(const uint8_t* record, uint32_t offset) {
  return static_cast<int32_t>(LoadU32(record + offset));
}

std::string Joined(const std::string& program, const std::string& args) {
  return args.empty() ? program : program + " " + args;
}

}  // namespace

// The order of the rows is relied on: ViewRecordBytes pairs row i with the i-th member of its own
// list. CheckServiceStore matches the names against ServiceView::unterminated.
const std::vector<EntryTextField>& EntryTextFields() {
  static const std::vector<EntryTextField> fields = {
      {"ServiceConnName", se::ServiceConnNameOffset, se::TextFieldSize},
      {"GatherProgram", se::GatherProgramOffset, se::TextFieldSize},
      {"GatherArgs", se::GatherArgsOffset, se::TextFieldSize},
      {"ServiceProgram", se::ServiceProgramOffset, se::TextFieldSize},
      {"ServiceArgs", se::ServiceArgsOffset, se::TextFieldSize},
      {"ServiceDLLName", se::ServiceDLLNameOffset, se::DLLNameFieldSize},
  };
  return fields;
}

ServiceView ViewRecord(const uint8_t* data, uint64_t size, const IndexEntry& entry) {
  // The sum is taken in 64 bits: offset 0xFFFFFFF0 with length 0x20 gives 0x100000010 and fails
  // the test, where 32 bits would wrap to 0x10 and pass.
  const bool insideFile = static_cast<uint64_t>(entry.offset) + entry.length <= size;
  return ViewRecordBytes(entry, insideFile, insideFile ? data + entry.offset : nullptr);
}

ServiceView ViewRecordBytes(const IndexEntry& entry, bool insideFile, const uint8_t* record) {
  ServiceView view;
  view.id = entry.id;
  view.offset = entry.offset;
  view.length = entry.length;
  view.insideFile = insideFile;
  // Past this gate record is dereferenced; before it the pointer may be null, as ViewRecord passes
  // it for a record outside the file.
  view.hasFields = view.insideFile && entry.length == se::Size;
  if (!view.hasFields) return view;

  // Must stay in step with EntryTextFields, in count and order: the loop runs to the table's size
  // and indexes this array with it, so an extra row there would read past its end.
  std::string* const texts[] = {&view.connName,       &view.gatherProgram, &view.gatherArgs,
                                &view.serviceProgram, &view.serviceArgs,   &view.dllName};
  const std::vector<EntryTextField>& fields = EntryTextFields();
  for (size_t i = 0; i < fields.size(); ++i) {
    bool terminated = false;
    *texts[i] = FieldText(record + fields[i].offset, fields[i].size, terminated);
    if (!terminated) view.unterminated.push_back(fields[i].name);
  }
  view.numGatherArgs = FieldInt(record, se::NumGatherArgsOffset);
  view.numServiceArgs = FieldInt(record, se::NumServiceArgsOffset);
  view.attribs = FieldInt(record, se::AttribsOffset);
  view.bitmapId = FieldInt(record, se::BitmapIDOffset);
  view.textId = FieldInt(record, se::TextIDOffset);
  view.extraId1 = FieldInt(record, se::ExtraID1Offset);
  view.extraId2 = FieldInt(record, se::ExtraID2Offset);
  return view;
}

std::string GatherCommandLine(const ServiceView& view) {
  return Joined(view.gatherProgram, view.gatherArgs);
}

std::string ServiceCommandLine(const ServiceView& view) {
  return Joined(view.serviceProgram, view.serviceArgs);
}

std::string EntryLengthText(uint32_t length) {
  return Counted(length, "byte") + " long; a service entry has " + std::to_string(se::Size);
}

// An outside-file record gets that token alone. The length and unterminated tokens never occur
// together, since ViewRecordBytes looks for NULs only in records of exactly an entry's length.
std::vector<std::string> RecordFaults(const ServiceView& view) {
  std::vector<std::string> faults;
  if (!view.insideFile) {
    faults.push_back("outside-file");
    return faults;
  }
  if (view.length != se::Size) faults.push_back("length=" + std::to_string(view.length));
  for (const std::string& field : view.unterminated) faults.push_back("unterminated=" + field);
  return faults;
}

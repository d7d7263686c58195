// Building a ServiceEntry, and reading its connection name back out of stored bytes.
#include "service/service_entry.h"

#include <algorithm>
#include <cstring>

#include "store/format/little_endian.h"

using namespace service_entry;

namespace {

// Copies text with its terminator to field, never past fieldEnd. Returns the bytes copied
// without the terminator.
size_t CopyText(uint8_t* field, const uint8_t* fieldEnd, const char* text) {
  const size_t room = static_cast<size_t>(fieldEnd - field) - 1;
  const size_t length = std::min(std::strlen(text), room);
  std::memcpy(field, text, length);
  field[length] = 0;
  return length;
}

// Places a whole command line in its program field, then splits it at its first space: the text
// behind the space goes to the arguments field and the space becomes the program's terminator.
// The argument text stays behind that terminator in the program field, as stored entries have it.
void PlaceCommandLine(uint8_t* entry, uint32_t programOffset, uint32_t argsOffset,
                      const char* line) {
  uint8_t* program = entry + programOffset;
  const size_t length = CopyText(program, program + TextFieldSize, line);
  void* space = std::memchr(program, ' ', length);
  if (!space) return;
  uint8_t* split = static_cast<uint8_t*>(space);
  const size_t restLength = length - static_cast<size_t>(split + 1 - program);
  uint8_t* args = entry + argsOffset;
  std::memcpy(args, split + 1, restLength);
  args[restLength] = 0;
  *split = 0;
}

}  // namespace

void BuildServiceEntry(uint8_t* entry, int32_t NumGatherArgs, int32_t NumServiceArgs,
                       const char* ServiceConnName, const char* GatherCommandLine,
                       const char* ServiceCommandLine, const char* ServiceDLLName, int32_t Attribs,
                       int32_t BitmapID, int32_t TextID, int32_t ExtraID1, int32_t ExtraID2) {
  std::memset(entry, 0, Size);
  StoreU32(entry + NumGatherArgsOffset, static_cast<uint32_t>(NumGatherArgs));
  StoreU32(entry + NumServiceArgsOffset, static_cast<uint32_t>(NumServiceArgs));
  CopyText(entry + ServiceConnNameOffset, entry + ServiceConnNameOffset + TextFieldSize,
           ServiceConnName);
  PlaceCommandLine(entry, GatherProgramOffset, GatherArgsOffset, GatherCommandLine);
  PlaceCommandLine(entry, ServiceProgramOffset, ServiceArgsOffset, ServiceCommandLine);
  CopyText(entry + ServiceDLLNameOffset, entry + ServiceDLLNameOffset + DLLNameFieldSize,
           ServiceDLLName);
  StoreU32(entry + AttribsOffset, static_cast<uint32_t>(Attribs));
  StoreU32(entry + BitmapIDOffset, static_cast<uint32_t>(BitmapID));
  StoreU32(entry + TextIDOffset, static_cast<uint32_t>(TextID));
  StoreU32(entry + ExtraID1Offset, static_cast<uint32_t>(ExtraID1));
  StoreU32(entry + ExtraID2Offset, static_cast<uint32_t>(ExtraID2));
}

bool StoredConnName(const uint8_t* record, size_t size, const uint8_t*& name, size_t& length) {
  if (size <= ServiceConnNameOffset) return false;
  name = record + ServiceConnNameOffset;
  const size_t available = size - ServiceConnNameOffset;
  const void* nul = std::memchr(name, 0, available);
  length = nul ? static_cast<size_t>(static_cast<const uint8_t*>(nul) - name) : available;
  return true;
}

bool HasConnName(const uint8_t* record, size_t size, const uint8_t* name, size_t length) {
  // The record's name is the given one when its bytes start the name field and a NUL or the end
  // of what is known follows them (the given name holds no NUL).
  if (size <= ServiceConnNameOffset || size - ServiceConnNameOffset < length) return false;
  const uint8_t* field = record + ServiceConnNameOffset;
  // A pass over every record asks this of each: most differ in their first byte, which costs
  // far less to look at alone than the call.
  if (length > 0 && field[0] != name[0]) return false;
  return std::memcmp(field, name, length) == 0 &&
         (size - ServiceConnNameOffset == length || field[length] == 0);
}

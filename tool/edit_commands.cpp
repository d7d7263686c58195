// ADD, DEL and CHANGE. The store has no search by content: each command lists every id and
// reads the records one after the other, comparing only the bytes that were really read.
#include "tool/edit_commands.h"

#include <cstring>

#include "tool/main_store.h"
#include "tool/service_entry.h"
#include "tool/store_reading.h"

namespace {

// A stored record equals the entry when its first 193 bytes are the entry's; a shorter record
// never does.
bool IsIdentical(const uint8_t* stored, uint32_t storedBytes, const uint8_t* entry) {
  return storedBytes == service_entry::Size &&
         std::memcmp(stored, entry, service_entry::Size) == 0;
}

// Finds the first stored record identical to entry (FreeId: none). False when the store could
// not be read through.
bool FindIdentical(RecordStore& store, const uint8_t* entry, RecordId& found) {
  found = FreeId;
  std::vector<RecordId> ids;
  if (!ListAllIds(store, ids)) return false;
  uint8_t stored[service_entry::Size] = {};
  for (RecordId id : ids) {
    uint32_t bytes = 0;
    if (!ReadLeading(store, id, stored, service_entry::Size, bytes)) return false;
    if (IsIdentical(stored, bytes, entry)) {
      found = id;
      return true;
    }
  }
  return true;
}

}  // namespace

RecordId AddService(int32_t NumGatherArgs, int32_t NumServiceArgs, const char* ServiceConnName,
                    const char* GatherCommandLine, const char* ServiceCommandLine,
                    const char* ServiceDLLName, int32_t Attribs, int32_t BitmapID, int32_t TextID,
                    int32_t ExtraID1, int32_t ExtraID2, bool* alreadyStored) {
  uint8_t entry[service_entry::Size];
  BuildServiceEntry(entry, NumGatherArgs, NumServiceArgs, ServiceConnName, GatherCommandLine,
                    ServiceCommandLine, ServiceDLLName, Attribs, BitmapID, TextID, ExtraID1,
                    ExtraID2);
  RecordId existing = FreeId;
  if (alreadyStored) *alreadyStored = false;
  if (!FindIdentical(*mainStore, entry, existing)) return FreeId;
  if (existing != FreeId) {
    if (alreadyStored) *alreadyStored = true;
    return FreeId;
  }
  return mainStore->Add(entry, service_entry::Size);
}

int DeleteService(int32_t NumGatherArgs, int32_t NumServiceArgs, const char* ServiceConnName,
                  const char* GatherCommandLine, const char* ServiceCommandLine,
                  const char* ServiceDLLName, int32_t Attribs, int32_t BitmapID, int32_t TextID,
                  int32_t ExtraID1, int32_t ExtraID2) {
  uint8_t entry[service_entry::Size];
  BuildServiceEntry(entry, NumGatherArgs, NumServiceArgs, ServiceConnName, GatherCommandLine,
                    ServiceCommandLine, ServiceDLLName, Attribs, BitmapID, TextID, ExtraID1,
                    ExtraID2);
  RecordId id = FreeId;
  if (!FindIdentical(*mainStore, entry, id) || id == FreeId) return 0;
  return mainStore->Delete(id);
}

int ChangeService(int32_t NumGatherArgs, int32_t NumServiceArgs, const char* ServiceConnName,
                  const char* GatherCommandLine, const char* ServiceCommandLine,
                  const char* ServiceDLLName, int32_t Attribs, int32_t BitmapID, int32_t TextID,
                  int32_t ExtraID1, int32_t ExtraID2) {
  uint8_t entry[service_entry::Size];
  BuildServiceEntry(entry, NumGatherArgs, NumServiceArgs, ServiceConnName, GatherCommandLine,
                    ServiceCommandLine, ServiceDLLName, Attribs, BitmapID, TextID, ExtraID1,
                    ExtraID2);
  RecordId target = FreeId;
  uint8_t stored[service_entry::Size] = {};
  std::vector<RecordId> ids;
  if (!ListAllIds(*mainStore, ids)) return 0;
  for (RecordId id : ids) {
    uint32_t bytes = 0;
    if (!ReadLeading(*mainStore, id, stored, service_entry::Size, bytes)) return 0;
    if (SameConnName(stored, bytes, entry, service_entry::Size)) {
      target = id;
      break;
    }
  }
  if (target == FreeId) return mainStore->Add(entry, service_entry::Size) != FreeId;
  return mainStore->Update(target, entry, service_entry::Size);
}

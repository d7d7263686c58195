// ADD, DEL and CHANGE. The store has no search by content: each command reads the records one
// after the other in chain order, comparing only the bytes that were really read. An I/O
// failure closes the store's file, which the tool otherwise keeps open from construction to
// destruction, so a closed file after the pass means it cannot be trusted: the command fails
// rather than act on it (it might otherwise add a duplicate of an entry it could not read).
#include "tool/edit_commands.h"

#include <algorithm>
#include <cstring>

#include "store/format/service_entry.h"
#include "tool/main_store.h"

namespace {

// A stored record equals the entry when its first 193 bytes are the entry's; a shorter record
// never does.
bool IsIdentical(const uint8_t* stored, uint32_t length, const uint8_t* entry) {
  return length >= service_entry::Size && std::memcmp(stored, entry, service_entry::Size) == 0;
}

// Finds the first stored record identical to entry (FreeId: none), in one pass over the store.
// False when the store could not be read through.
bool FindIdentical(RecordStore& store, const uint8_t* entry, RecordId& found) {
  found = FreeId;
  const int read = store.ForEachRecord([&](RecordId id, const uint8_t* data, uint32_t length) {
    if (!IsIdentical(data, length, entry)) return true;
    found = id;
    return false;
  });
  return read && store.IsOpen();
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
                  int32_t ExtraID1, int32_t ExtraID2, bool* notStored) {
  uint8_t entry[service_entry::Size];
  BuildServiceEntry(entry, NumGatherArgs, NumServiceArgs, ServiceConnName, GatherCommandLine,
                    ServiceCommandLine, ServiceDLLName, Attribs, BitmapID, TextID, ExtraID1,
                    ExtraID2);
  RecordId id = FreeId;
  if (notStored) *notStored = false;
  if (!FindIdentical(*mainStore, entry, id)) return 0;
  if (id == FreeId) {
    if (notStored) *notStored = true;
    return 0;
  }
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
  // Only the leading bytes that an entry has are compared: a longer record's name lies in them.
  const uint8_t* name;
  size_t nameLength;
  StoredConnName(entry, service_entry::Size, name, nameLength);
  RecordId target = FreeId;
  const int read = mainStore->ForEachRecord([&](RecordId id, const uint8_t* data, uint32_t length) {
    const uint32_t bytes = std::min(length, service_entry::Size);
    if (!HasConnName(data, bytes, name, nameLength)) return true;
    target = id;
    return false;
  });
  if (!read || !mainStore->IsOpen()) return 0;
  if (target == FreeId) return mainStore->Add(entry, service_entry::Size) != FreeId;
  return mainStore->Update(target, entry, service_entry::Size);
}

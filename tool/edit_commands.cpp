// ADD, DEL and CHANGE. The store has no search by content: each command reads the records one
// after the other in chain order, comparing only the bytes that were really read. An I/O
// failure closes the store's file, which the tool otherwise keeps open from construction to
// destruction, so a closed file after the pass means it cannot be trusted: the command fails
// rather than act on it (it might otherwise add a duplicate of an entry it could not read).
#include "tool/edit_commands.h"

#include <algorithm>
#include <cstring>

#include "service/service_entry.h"
#include "tool/main_store.h"

namespace {

// A stored record equals the entry when its first 193 bytes are the entry's; a shorter record
// never does.
bool IsIdentical(const uint8_t* stored, uint32_t length, const uint8_t* entry) {
  return length >= service_entry::Size && std::memcmp(stored, entry, service_entry::Size) == 0;
}

// The first stored record identical to an entry, found in one pass over the store.
struct Match {
  bool readThrough;  // false: the store could not be read through, and nothing can be told
  RecordId id;       // FreeId: none
};

Match FindIdentical(RecordStore& store, const uint8_t* entry) {
  Match match{false, FreeId};
  const int read = store.ForEachRecord([&](RecordId id, const uint8_t* data, uint32_t length) {
    if (!IsIdentical(data, length, entry)) return true;
    match.id = id;
    return false;
  });
  match.readThrough = read && store.IsOpen();
  return match;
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
  const Match match = FindIdentical(*mainStore, entry);
  if (alreadyStored) *alreadyStored = match.readThrough && match.id != FreeId;
  if (!match.readThrough || match.id != FreeId) return FreeId;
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
  const Match match = FindIdentical(*mainStore, entry);
  if (notStored) *notStored = match.readThrough && match.id == FreeId;
  if (!match.readThrough || match.id == FreeId) return 0;
  return mainStore->Delete(match.id);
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

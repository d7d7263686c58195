// ADD, DEL and CHANGE: each builds the entry given on the command line and works on mainStore
// through its public operations.
#pragma once

#include <cstdint>

#include "store/format/store_format.h"

// FreeId when an identical entry is already stored (then *alreadyStored is set) or when the
// store fails to add it; otherwise the new record's id.
RecordId AddService(int32_t NumGatherArgs, int32_t NumServiceArgs, const char* ServiceConnName,
                    const char* GatherCommandLine, const char* ServiceCommandLine,
                    const char* ServiceDLLName, int32_t Attribs, int32_t BitmapID, int32_t TextID,
                    int32_t ExtraID1, int32_t ExtraID2, bool* alreadyStored = nullptr);

// Nonzero when an identical entry was found and deleted. *notStored (when given) tells a 0 that
// comes from a store read through without an identical entry from a store that failed.
int DeleteService(int32_t NumGatherArgs, int32_t NumServiceArgs, const char* ServiceConnName,
                  const char* GatherCommandLine, const char* ServiceCommandLine,
                  const char* ServiceDLLName, int32_t Attribs, int32_t BitmapID, int32_t TextID,
                  int32_t ExtraID1, int32_t ExtraID2, bool* notStored = nullptr);

// Nonzero when the first entry of that connection name (in chain order) was replaced, or, when
// there was none, the entry was added.
int ChangeService(int32_t NumGatherArgs, int32_t NumServiceArgs, const char* ServiceConnName,
                  const char* GatherCommandLine, const char* ServiceCommandLine,
                  const char* ServiceDLLName, int32_t Attribs, int32_t BitmapID, int32_t TextID,
                  int32_t ExtraID1, int32_t ExtraID2);

// ServiceEntry: the 193-byte record that the tool keeps for one service, the one way it is built
// from the command line's values, and the reading of its connection name; bytes only, no I/O.
// The layout is what other programs read from the store, so every field sits at a fixed offset,
// without gaps, the integers little-endian.
#pragma once

#include <cstddef>
#include <cstdint>

namespace service_entry {

constexpr uint32_t Size = 193;

constexpr uint32_t NumGatherArgsOffset = 0;
constexpr uint32_t NumServiceArgsOffset = 4;
constexpr uint32_t ServiceConnNameOffset = 8;
constexpr uint32_t GatherProgramOffset = 38;
constexpr uint32_t GatherArgsOffset = 68;
constexpr uint32_t ServiceProgramOffset = 98;
constexpr uint32_t ServiceArgsOffset = 128;
constexpr uint32_t ServiceDLLNameOffset = 158;
constexpr uint32_t AttribsOffset = 173;
constexpr uint32_t BitmapIDOffset = 177;
constexpr uint32_t TextIDOffset = 181;
constexpr uint32_t ExtraID1Offset = 185;
constexpr uint32_t ExtraID2Offset = 189;

constexpr uint32_t TextFieldSize = 30;
constexpr uint32_t DLLNameFieldSize = 15;

// Longest texts that fit with their terminator. A command line is placed whole in its program
// field before it is split, so the whole line must fit there.
constexpr size_t MaxConnNameLength = TextFieldSize - 1;
constexpr size_t MaxCommandLineLength = TextFieldSize - 1;
constexpr size_t MaxDLLNameLength = DLLNameFieldSize - 1;

}  // namespace service_entry

// Fills the 193 bytes at entry. Texts longer than their fields are cut at the field's end, so
// that no byte outside the entry is ever written; the tool refuses such values before it builds.
void BuildServiceEntry(uint8_t* entry, int32_t NumGatherArgs, int32_t NumServiceArgs,
                       const char* ServiceConnName, const char* GatherCommandLine,
                       const char* ServiceCommandLine, const char* ServiceDLLName, int32_t Attribs,
                       int32_t BitmapID, int32_t TextID, int32_t ExtraID1, int32_t ExtraID2);

// The connection name stored in a record of which only the first size bytes are known: the
// bytes from its offset up to the first NUL or the end of what is known. False when the record
// is too short to hold a name at all.
bool StoredConnName(const uint8_t* record, size_t size, const uint8_t*& name, size_t& length);

// Whether the record's connection name is the given one (a name StoredConnName gave, found once
// for a comparison with many records), byte for byte: letter case counts. A record too short to
// hold a name matches nothing.
bool HasConnName(const uint8_t* record, size_t size, const uint8_t* name, size_t length);

// The dump text: a store's records with their ids and bytes, one line each, that load turns
// back into a store holding the same records under the same ids.
//
//   TARVENIX-DUMP 1 entries-per-block 20 records 2
//   0x0001E240 193 0100000001000000...        id, length in decimal, the bytes in hex
//   0x0001E241 0                              a record of length 0 has no hex part
//
// Fields are separated by one space; the hex digits are upper-case when written and either case
// when read. Lines end in "\n"; "\r\n" is read as well, since the Windows build writes text so.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "store/format/store_format.h"

struct DumpRecord {
  RecordId id = FreeId;
  std::vector<uint8_t> bytes;
};

struct Dump {
  uint32_t entriesPerBlock = 0;
  std::vector<DumpRecord> records;
};

// The header line and one record line, each with its "\n".
std::string DumpHeaderLine(uint32_t entriesPerBlock, uint64_t records);
std::string DumpRecordLine(RecordId id, const uint8_t* bytes, uint32_t length);

// Reads a whole dump. False, with a one-line reason naming the line in error, when the text is
// not one: a wrong header, a malformed line, a count that does not match, FreeId as an id or an
// id twice (a store holds one record per id).
bool ParseDump(const std::vector<uint8_t>& text, Dump& dump, std::string& error);

// Text fields of a record are bytes, not characters: any byte may stand in them. These escapes
// turn them into plain ASCII that a reader can turn back into exactly those bytes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// For the table and TSV: printable ASCII (0x20 to 0x7E) stays as it is, except the backslash;
// every other byte, the backslash, tab and newline included, becomes \xNN (two upper-case hex
// digits). So a field never holds a tab or a line end, and "\x" always starts an escape.
std::string EscapeText(const std::string& bytes);

// A JSON string literal, quotes included: " and \ are escaped with a backslash, printable ASCII
// stays, every other byte b becomes \u00NN, i.e. the character U+00NN. A reader gets the bytes
// back by taking each character's code (all are below 256).
std::string JsonString(const std::string& bytes);

// "0x" and eight upper-case hex digits: how record ids and file positions are written.
std::string Hex32(uint32_t value);

// A file position as Hex32 writes it, with more digits only when it does not fit 32 bits.
std::string HexPosition(uint64_t value);

// "1 block", "2 blocks": a count with its noun, for the summary lines.
std::string Counted(uint64_t count, const char* noun);

// parts with separator between each two.
std::string Join(const std::vector<std::string>& parts, const char* separator);

// Reading the command line: numbers the way atol reads them (clamped to 32 bits), the joining of
// a command line's words, and matching of command words.
#pragma once

#include <cstdint>
#include <string>

// Leading white space, an optional sign, then decimal digits up to the first other character;
// no digits give 0. Values outside the signed 32-bit range are clamped to it.
int32_t ParseNumber(const char* text);

// The words joined with one space between them and none at the end.
std::string JoinWords(char* const* words, uint32_t count);

// Equal without regard to the case of the letters a to z, whole words.
bool EqualsIgnoringCase(const char* a, const char* b);

// Whether word begins with prefix (given in capitals), letters a to z compared in capitals.
bool StartsWithCommand(const char* word, const char* prefix);

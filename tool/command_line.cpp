// Command-line reading helpers, independent of the C library's locale.
#include "tool/command_line.h"

#include <cstring>

namespace {

char ToUpperAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

}  // namespace

int32_t ParseNumber(const char* text) {
  while (IsSpace(*text)) ++text;
  bool negative = false;
  if (*text == '+' || *text == '-') negative = *text++ == '-';
  int64_t value = 0;
  // The negative range reaches one further, so -2147483648 is read exactly.
  const int64_t limit = negative ? 2147483648LL : 2147483647LL;
  for (; *text >= '0' && *text <= '9'; ++text) {
    value = value * 10 + (*text - '0');
    // Clamping at each digit keeps value * 10 + 9 well inside 64 bits, however many digits follow.
    if (value > limit) value = limit;
  }
  return static_cast<int32_t>(negative ? -value : value);
}

std::string JoinWords(char* const* words, uint32_t count) {
  std::string line;
  for (uint32_t i = 0; i < count; ++i) {
    if (i) line += ' ';
    // Words are not quoted: one holding a space looks like two afterwards.
    line += words[i];
  }
  return line;
}

bool EqualsIgnoringCase(const char* a, const char* b) {
  for (; *a && *b; ++a, ++b) {
    if (ToUpperAscii(*a) != ToUpperAscii(*b)) return false;
  }
  // At least one string has ended; both must have, so MERGE and MERGED differ.
  return *a == *b;
}

bool StartsWithCommand(const char* word, const char* prefix) {
  for (; *prefix; ++word, ++prefix) {
    // A word shorter than prefix fails on its terminating zero, before anything past it is read.
    if (ToUpperAscii(*word) != *prefix) return false;
  }
  return true;
}

// The escapes of escape.h.
#include "inspect/escape.h"

namespace {

const char kHexDigits[] = "0123456789ABCDEF";

bool IsPlainAscii(unsigned char c) { return c >= 0x20 && c <= 0x7E; }

void AppendHexByte(std::string& text, unsigned char c) {
  text += kHexDigits[c >> 4];
  text += kHexDigits[c & 15];
}

}  // namespace

std::string EscapeText(const std::string& bytes) {
  std::string text;
  text.reserve(bytes.size());
  for (char ch : bytes) {
    const unsigned char c = static_cast<unsigned char>(ch);
    if (IsPlainAscii(c) && c != '\\') {
      text += ch;
    } else {
      // The backslash takes the same form as unprintable bytes: the letter a, a backslash and a
      // tab become a\x5C\x09.
      text += "\\x";
      AppendHexByte(text, c);
    }
  }
  return text;
}

std::string JsonString(const std::string& bytes) {
  std::string text = "\"";
  for (char ch : bytes) {
    const unsigned char c = static_cast<unsigned char>(ch);
    // This test must come before the plain one: both characters are printable ASCII and would
    // otherwise end or corrupt the literal.
    if (c == '"' || c == '\\') {
      text += '\\';
      text += ch;
    } else if (IsPlainAscii(c)) {
      text += ch;
    } else {
      text += "\\u00";
      AppendHexByte(text, c);
    }
  }
  text += '"';
  return text;
}

std::string Hex32(uint32_t value) {
  std::string text = "0x";
  for (int shift = 28; shift >= 0; shift -= 4) text += kHexDigits[(value >> shift) & 15];
  return text;
}

std::string HexPosition(uint64_t value) {
  if (value <= 0xFFFFFFFFu) return Hex32(static_cast<uint32_t>(value));
  // The lower half keeps its leading zeros and loses only its "0x": 4294967296 is written
  // 0x0000000100000000.
  return Hex32(static_cast<uint32_t>(value >> 32)) + Hex32(static_cast<uint32_t>(value)).substr(2);
}

std::string Counted(uint64_t count, const char* noun) {
  // The plural is formed by adding "s", so noun must be one that allows it; zero takes the plural
  // as well.
  return std::to_string(count) + " " + noun + (count == 1 ? "" : "s");
}

std::string Join(const std::vector<std::string>& parts, const char* separator) {
  std::string text;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) text += separator;
    text += parts[i];
  }
  return text;
}

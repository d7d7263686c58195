// The escapes of list's TSV, table and JSON output: exact forms for the bytes that need one, and
// every one of the 256 byte values read back unchanged by a reader that follows the rules.
#include "inspect/escape.h"

#include <gtest/gtest.h>

#include <string>

namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The README's reading rule for TSV: "\xNN" is the byte NN, everything else stands for itself.
std::string UnescapeText(const std::string& text) {
  std::string bytes;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\') {
      EXPECT_LT(i + 3, text.size());
      EXPECT_EQ(text[i + 1], 'x');
      bytes += static_cast<char>(HexDigit(text[i + 2]) * 16 + HexDigit(text[i + 3]));
      i += 3;
    } else {
      bytes += text[i];
    }
  }
  return bytes;
}

// A JSON reader's view of the string, each character code taken as one byte.
std::string UnescapeJson(const std::string& literal) {
  EXPECT_GE(literal.size(), 2u);
  EXPECT_EQ(literal.front(), '"');
  EXPECT_EQ(literal.back(), '"');
  std::string bytes;
  for (size_t i = 1; i + 1 < literal.size(); ++i) {
    const char c = literal[i];
    EXPECT_TRUE(c >= 0x20 && c <= 0x7E) << "not plain ASCII at " << i;
    if (c != '\\') {
      EXPECT_NE(c, '"');
      bytes += c;
      continue;
    }
    const char kind = literal[++i];
    if (kind == 'u') {
      EXPECT_EQ(literal.substr(i + 1, 2), "00");
      bytes += static_cast<char>(HexDigit(literal[i + 3]) * 16 + HexDigit(literal[i + 4]));
      i += 4;
    } else {
      EXPECT_TRUE(kind == '"' || kind == '\\');
      bytes += kind;
    }
  }
  return bytes;
}

std::string AllBytes() {
  std::string bytes;
  for (int b = 0; b < 256; ++b) bytes += static_cast<char>(b);
  return bytes;
}

TEST(EscapeText, ExactFormsOfTheBytesThatNeedOne) {
  const struct {
    std::string bytes;
    std::string text;
  } cases[] = {
      {"gw.exe -p 5", "gw.exe -p 5"},  // printable ASCII and spaces stay
      {"a\tb", "a\\x09b"},
      {"line\n", "line\\x0A"},
      {"\r", "\\x0D"},
      {"C:\\dir", "C:\\x5Cdir"},  // the backslash itself, so that \x always starts an escape
      {"\\x41", "\\x5Cx41"},
      {std::string("\0z", 2), "\\x00z"},
      {"\x7F\x80\xFF", "\\x7F\\x80\\xFF"},
      {"\"quoted\"", "\"quoted\""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(EscapeText(c.bytes), c.text) << c.text;
}

TEST(EscapeText, EveryByteSurvivesAndNoTabOrLineEndIsLeft) {
  const std::string text = EscapeText(AllBytes());
  EXPECT_EQ(text.find_first_of("\t\r\n"), std::string::npos);
  EXPECT_EQ(UnescapeText(text), AllBytes());
}

TEST(JsonString, ExactFormsOfTheBytesThatNeedOne) {
  const struct {
    std::string bytes;
    std::string literal;
  } cases[] = {
      {"plain", "\"plain\""},
      {"say \"hi\"", "\"say \\\"hi\\\"\""},
      {"C:\\dir", "\"C:\\\\dir\""},
      {"\t\n", "\"\\u0009\\u000A\""},
      {std::string("\0", 1), "\"\\u0000\""},
      {"\xE9\x7F", "\"\\u00E9\\u007F\""},
      {"", "\"\""},
  };
  for (const auto& c : cases) EXPECT_EQ(JsonString(c.bytes), c.literal) << c.literal;
}

TEST(JsonString, EveryByteSurvives) { EXPECT_EQ(UnescapeJson(JsonString(AllBytes())), AllBytes()); }

TEST(Hex32, EightUpperCaseDigitsAfter0x) {
  EXPECT_EQ(Hex32(0), "0x00000000");
  EXPECT_EQ(Hex32(0x00ABCDEFu), "0x00ABCDEF");
  EXPECT_EQ(Hex32(0xFFFFFFFFu), "0xFFFFFFFF");
  EXPECT_EQ(HexPosition(0x104), "0x00000104");
  EXPECT_EQ(HexPosition(0x100000010ull), "0x0000000100000010");
}

}  // namespace

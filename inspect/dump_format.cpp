// Writing and reading the dump text. The reader is strict: every line must be exactly what the
// writer makes, so that a damaged or hand-edited dump is refused rather than half loaded.
#include "inspect/dump_format.h"

#include <unordered_set>

#include "inspect/escape.h"

namespace {

// The writer and ParseDump share both constants, so changing either makes the reader refuse dumps
// written before the change.
constexpr const char* kMagic = "TARVENIX-DUMP";
constexpr const char* kVersion = "1";

// Spaces are not merged: two in a row, or one at either end, give an empty field, which the field
// counts or the number parsers then refuse. An empty line gives one empty field, so the result
// always has at least one element.
std::vector<std::string> SplitSpaces(const std::string& line) {
  std::vector<std::string> fields;
  size_t start = 0;
  for (;;) {
    const size_t space = line.find(' ', start);
    // Without a further space the count is huge and substr stops at the line's end. After a
    // trailing space start equals the line's size, which substr allows and answers with an empty
    // field.
    fields.push_back(line.substr(start, space - start));
    if (space == std::string::npos) return fields;
    start = space + 1;
  }
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Decimal digits only, no sign, no leading zero, at most 0xFFFFFFFF.
bool ParseDecimal(const std::string& text, uint32_t& value) {
  // Ten digits keep v below 10,000,000,000, so the 64-bit sum cannot overflow and one range check
  // after the loop is enough. 4294967296 also has ten digits and is refused there.
  if (text.empty() || text.size() > 10 || (text.size() > 1 && text[0] == '0')) return false;
  uint64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + static_cast<uint64_t>(c - '0');
  }
  if (v > 0xFFFFFFFFu) return false;
  value = static_cast<uint32_t>(v);
  return true;
}

// "0x" and exactly eight hex digits.
bool ParseId(const std::string& text, RecordId& id) {
  if (text.size() != 10 || text[0] != '0' || text[1] != 'x') return false;
  uint32_t v = 0;
  // Each digit pushes the earlier ones up by four bits, so 0x0001E240 gives 123456. The caller's
  // id is written only once all eight digits are good.
  for (size_t i = 2; i < text.size(); ++i) {
    const int digit = HexValue(text[i]);
    if (digit < 0) return false;
    v = v << 4 | static_cast<uint32_t>(digit);
  }
  id = v;
  return true;
}

bool ParseHexBytes(const std::string& text, std::vector<uint8_t>& bytes) {
  // The halving would silently drop an odd last digit; ParseDump compares the digit count with
  // twice the length before it calls this.
  bytes.resize(text.size() / 2);
  for (size_t i = 0; i < bytes.size(); ++i) {
    const int high = HexValue(text[2 * i]);
    const int low = HexValue(text[2 * i + 1]);
    if (high < 0 || low < 0) return false;
    bytes[i] = static_cast<uint8_t>(high << 4 | low);
  }
  return true;
}

// The lines of text without their "\n" or "\r\n". False when the text does not end in a line end.
bool SplitLines(const std::vector<uint8_t>& text, std::vector<std::string>& lines) {
  std::string line;
  for (uint8_t byte : text) {
    if (byte != '\n') {
      line += static_cast<char>(byte);
      continue;
    }
    // Just one "\r" directly before the line end is dropped. A "\r" elsewhere stays in its field,
    // where the parsers refuse it.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    // The move leaves line in an unspecified state, so it must be cleared before the next byte is
    // added.
    line.clear();
  }
  // Empty input also ends here with true and no lines; ParseDump reports that case separately.
  return line.empty();
}

}  // namespace

std::string DumpHeaderLine(uint32_t entriesPerBlock, uint64_t records) {
  return std::string(kMagic) + " " + kVersion + " entries-per-block " +
         std::to_string(entriesPerBlock) + " records " + std::to_string(records) + "\n";
}

std::string DumpRecordLine(RecordId id, const uint8_t* bytes, uint32_t length) {
  static const char digits[] = "0123456789ABCDEF";
  std::string line = Hex32(id) + " " + std::to_string(length);
  // A space after a length of 0 would come back from SplitSpaces as a third, empty field, and
  // ParseDump would refuse the line.
  if (length) {
    line += ' ';
    line.reserve(line.size() + 2 * static_cast<size_t>(length) + 1);
    for (uint32_t i = 0; i < length; ++i) {
      line += digits[bytes[i] >> 4];
      line += digits[bytes[i] & 15];
    }
  }
  line += '\n';
  return line;
}

bool ParseDump(const std::vector<uint8_t>& text, Dump& dump, std::string& error) {
  // Records are added as their lines pass, so after a failure dump may hold those before the bad
  // line; it is complete only when the result is true.
  dump = Dump();
  std::vector<std::string> lines;
  if (!SplitLines(text, lines)) {
    error = "the last line has no line end (the dump was cut short)";
    return false;
  }
  if (lines.empty()) {
    error = "empty file, no dump header";
    return false;
  }
  const std::vector<std::string> header = SplitSpaces(lines[0]);
  uint32_t records = 0;
  // The version is left out of this test so that a dump with another version gets the message
  // below that names it.
  if (header.size() != 6 || header[0] != kMagic || header[2] != "entries-per-block" ||
      header[4] != "records") {
    error = "line 1: not a dump header (" + std::string(kMagic) + " " + kVersion +
            " entries-per-block N records N)";
    return false;
  }
  if (header[1] != kVersion) {
    error = "line 1: dump version " + EscapeText(header[1]) + " is not known";
    return false;
  }
  // The short circuit matters: BlockSizeFor is asked only about a number that was parsed and
  // accepted. A single block and the store header together must also fit in 32 bits.
  if (!ParseDecimal(header[3], dump.entriesPerBlock) ||
      !IsValidEntriesPerBlock(dump.entriesPerBlock) ||
      BlockSizeFor(dump.entriesPerBlock) + StoreHeaderSize > 0xFFFFFFFFu) {
    error = "line 1: unusable entries per block " + EscapeText(header[3]);
    return false;
  }
  if (!ParseDecimal(header[5], records)) {
    error = "line 1: bad record count " + EscapeText(header[5]);
    return false;
  }
  // SplitLines notices a dump cut inside a line; this count notices one cut between lines. The
  // subtraction cannot wrap, since lines is not empty here.
  if (lines.size() - 1 != records) {
    error = "the header announces " + Counted(records, "record") + " but " +
            Counted(lines.size() - 1, "record line") + " follow";
    return false;
  }

  std::unordered_set<RecordId> seen;
  for (size_t n = 1; n < lines.size(); ++n) {
    const std::string where = "line " + std::to_string(n + 1) + ": ";
    const std::vector<std::string> fields = SplitSpaces(lines[n]);
    DumpRecord record;
    uint32_t length = 0;
    if (fields.size() < 2 || fields.size() > 3 || !ParseId(fields[0], record.id) ||
        !ParseDecimal(fields[1], length)) {
      error = where + "not a record line (0xIIIIIIII LENGTH HEX)";
      return false;
    }
    const std::string hex = fields.size() == 3 ? fields[2] : std::string();
    // The first half refuses a length of 0 followed by a trailing space, whose empty hex field
    // would pass the size test. The product is taken in 64 bits because a length of 2147483648
    // doubled in 32 bits would become 0 and match an empty field.
    if ((fields.size() == 3) != (length != 0) || hex.size() != 2 * static_cast<uint64_t>(length)) {
      error = where + "the length " + std::to_string(length) + " does not match the " +
              std::to_string(hex.size()) + " hex digits";
      return false;
    }
    if (!ParseHexBytes(hex, record.bytes)) {
      error = where + "the bytes hold a character that is no hex digit";
      return false;
    }
    if (record.id == FreeId) {
      error = where + "0xFFFFFFFF names no record";
      return false;
    }
    if (!seen.insert(record.id).second) {
      error = where + "record " + Hex32(record.id) + " appears twice";
      return false;
    }
    dump.records.push_back(std::move(record));
  }
  return true;
}

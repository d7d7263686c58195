// Writing and recognising the temporary names of creates.
#include "platform/temporary_names.h"

namespace platform {
namespace {

constexpr const char* kMarker = ".new-";

// Reads the decimal number that starts at text[at] as TemporaryName writes one, up to the first
// character that is no digit, and moves at past it. False for none, a leading zero or more than
// 32 bits.
bool ReadNumber(const std::string& text, size_t& at, uint32_t& value) {
  const size_t start = at;
  uint64_t number = 0;
  while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
    number = number * 10 + static_cast<uint64_t>(text[at] - '0');
    if (number > 0xFFFFFFFFu) return false;
    ++at;
  }
  if (at == start || (text[start] == '0' && at - start > 1)) return false;
  value = static_cast<uint32_t>(number);
  return true;
}

}  // namespace

std::string TemporaryName(const std::string& path, uint32_t processId, uint32_t counter) {
  return path + kMarker + std::to_string(processId) + "-" + std::to_string(counter);
}

bool IsTemporaryNameOf(const std::string& base, const std::string& entry, uint32_t& processId) {
  const std::string prefix = base + kMarker;
  if (base.empty() || entry.compare(0, prefix.size(), prefix) != 0) return false;
  size_t at = prefix.size();
  uint32_t id = 0;
  uint32_t counter = 0;
  if (!ReadNumber(entry, at, id) || id == 0 || at >= entry.size() || entry[at] != '-') return false;
  ++at;
  if (!ReadNumber(entry, at, counter) || at != entry.size()) return false;
  processId = id;
  return true;
}

}  // namespace platform

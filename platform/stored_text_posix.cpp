// The stored form of a text on POSIX: its bytes as given.
#include "platform/stored_text.h"

namespace platform {

bool ToStoredText(const std::string& text, std::string& stored, SystemError& error) {
  stored = text;
  error = SystemError{};
  return true;
}

}  // namespace platform

// Text to a stream on POSIX: the bytes as they are.
#include "platform/text_output.h"

namespace platform {

bool WriteText(std::FILE* stream, std::string_view text) {
  return std::fwrite(text.data(), 1, text.size(), stream) == text.size();
}

}  // namespace platform

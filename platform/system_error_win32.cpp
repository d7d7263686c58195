// The Win32 system error: GetLastError and the message FormatMessageA has for it.
#include <windows.h>

#include "platform/system_error.h"

namespace platform {

std::string SystemError::Text() const {
  if (!Known()) return std::string();
  char buffer[512];
  const DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                      nullptr, code, 0, buffer, sizeof buffer, nullptr);
  std::string text(buffer, length);
  // The messages end in CR LF (some in a space before it); the user gets one line.
  while (!text.empty() && (text.back() == '\r' || text.back() == '\n' || text.back() == ' ')) {
    text.pop_back();
  }
  if (text.empty()) text = "error " + std::to_string(code);
  return text;
}

SystemError CurrentSystemError() { return SystemError{static_cast<uint32_t>(GetLastError())}; }

}  // namespace platform

// The Win32 system error: GetLastError and the message FormatMessageW has for it, as UTF-8 like
// every text of this layer on Windows (wide_text_win32.h).
#include <windows.h>

#include "platform/system_error.h"
#include "platform/wide_text_win32.h"

namespace platform {

std::string SystemError::Text() const {
  if (!Known()) return std::string();
  wchar_t buffer[512];
  const DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                      nullptr, code, 0, buffer, 512, nullptr);
  std::string text = WideToUtf8(std::wstring(buffer, length));
  // The messages end in CR LF (some in a space before it); the user gets one line.
  while (!text.empty() && (text.back() == '\r' || text.back() == '\n' || text.back() == ' ')) {
    text.pop_back();
  }
  if (text.empty()) text = "error " + std::to_string(code);
  return text;
}

SystemError CurrentSystemError() { return SystemError{static_cast<uint32_t>(GetLastError())}; }

}  // namespace platform

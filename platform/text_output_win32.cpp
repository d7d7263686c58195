// Text to a stream on Windows: WriteConsoleW for a console, the console's code page otherwise.
// Plain ASCII, nearly all the programs write, is the same in every one of them and goes as it is.
#include <io.h>
#include <windows.h>

#include "platform/text_output.h"
#include "platform/wide_text_win32.h"

namespace platform {
namespace {

bool IsAscii(std::string_view text) {
  for (char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

bool WriteBytes(std::FILE* stream, std::string_view bytes) {
  return std::fwrite(bytes.data(), 1, bytes.size(), stream) == bytes.size();
}

}  // namespace

bool WriteText(std::FILE* stream, std::string_view text) {
  if (IsAscii(text)) return WriteBytes(stream, text);
  std::wstring wide;
  if (!Utf8ToWide(std::string(text), wide)) return WriteBytes(stream, text);
  const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
  DWORD mode = 0;
  if (handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode)) {
    // What the C runtime holds back must come first; the console shows every character.
    if (std::fflush(stream) != 0) return false;
    DWORD written = 0;
    return WriteConsoleW(handle, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr) &&
           written == wide.size();
  }
  UINT codePage = GetConsoleOutputCP();
  if (codePage == 0) codePage = GetOEMCP();
  const int length = static_cast<int>(wide.size());
  const int needed =
      WideCharToMultiByte(codePage, 0, wide.data(), length, nullptr, 0, nullptr, nullptr);
  if (needed <= 0) return WriteBytes(stream, text);
  std::string bytes(static_cast<size_t>(needed), '\0');
  WideCharToMultiByte(codePage, 0, wide.data(), length, &bytes[0], needed, nullptr, nullptr);
  return WriteBytes(stream, bytes);
}

}  // namespace platform

// UTF-8 to UTF-16 and back, and the long-path form of a file name.
#include "platform/wide_text_win32.h"

#include <windows.h>

namespace platform {

bool Utf8ToWide(const std::string& text, std::wstring& wide) {
  wide.clear();
  if (text.empty()) return true;
  const int length = static_cast<int>(text.size());
  const int needed =
      MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), length, nullptr, 0);
  if (needed <= 0) return false;
  wide.assign(static_cast<size_t>(needed), L'\0');
  return MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), length, &wide[0],
                             needed) == needed;
}

std::string WideToUtf8(const std::wstring& wide) {
  if (wide.empty()) return std::string();
  const int length = static_cast<int>(wide.size());
  const int needed =
      WideCharToMultiByte(CP_UTF8, 0, wide.data(), length, nullptr, 0, nullptr, nullptr);
  if (needed <= 0) return std::string();
  std::string text(static_cast<size_t>(needed), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), length, &text[0], needed, nullptr, nullptr);
  return text;
}

bool WideFilePath(const std::string& path, std::wstring& wide) {
  std::wstring given;
  if (!Utf8ToWide(path, given) || given.empty()) return false;
  // Already in a form that the system takes as it stands.
  if (given.compare(0, 4, L"\\\\?\\") == 0 || given.compare(0, 4, L"\\\\.\\") == 0) {
    wide = given;
    return true;
  }
  // GetFullPathNameW is a computation on the text alone, at any length: it resolves the current
  // directory, "." and "..", turns "/" into "\", and gives device names their "\\.\" form.
  const DWORD needed = GetFullPathNameW(given.c_str(), 0, nullptr, nullptr);
  if (needed == 0) return false;
  std::wstring full(needed, L'\0');
  const DWORD written = GetFullPathNameW(given.c_str(), needed, &full[0], nullptr);
  if (written == 0 || written >= needed) return false;
  full.resize(written);
  const bool onDrive = full.size() >= 3 && full[1] == L':' && full[2] == L'\\';
  const bool onShare = full.size() >= 3 && full[0] == L'\\' && full[1] == L'\\' &&
                       full[2] != L'?' && full[2] != L'.';
  if (onDrive) {
    wide = L"\\\\?\\" + full;
  } else if (onShare) {
    wide = L"\\\\?\\UNC\\" + full.substr(2);
  } else {
    wide = full;
  }
  return true;
}

}  // namespace platform

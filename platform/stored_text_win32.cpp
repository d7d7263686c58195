// The stored form of a text on Windows: UTF-8 to UTF-16 to the ANSI code page, with no default
// character and no best fit, and the call's own report of whether it had to use either.
#include <windows.h>

#include "platform/stored_text.h"
#include "platform/wide_text_win32.h"

namespace platform {

bool ToStoredText(const std::string& text, std::string& stored, SystemError& error) {
  error = SystemError{};
  stored.clear();
  std::wstring wide;
  if (!Utf8ToWide(text, wide)) {
    error = SystemError{ERROR_NO_UNICODE_TRANSLATION};
    return false;
  }
  if (wide.empty()) return true;
  const UINT codePage = GetACP();
  // A system whose ANSI code page is UTF-8 holds every character; that code page takes neither
  // the flag nor the report (the call fails with them), and refuses what is no text instead.
  const bool utf8 = codePage == CP_UTF8;
  const DWORD flags = utf8 ? WC_ERR_INVALID_CHARS : WC_NO_BEST_FIT_CHARS;
  BOOL usedDefault = FALSE;
  BOOL* report = utf8 ? nullptr : &usedDefault;
  const int length = static_cast<int>(wide.size());
  const int needed =
      WideCharToMultiByte(codePage, flags, wide.data(), length, nullptr, 0, nullptr, report);
  if (needed <= 0 || usedDefault) {
    error = SystemError{needed <= 0 ? static_cast<uint32_t>(GetLastError())
                                    : static_cast<uint32_t>(ERROR_NO_UNICODE_TRANSLATION)};
    return false;
  }
  stored.assign(static_cast<size_t>(needed), '\0');
  usedDefault = FALSE;
  if (WideCharToMultiByte(codePage, flags, wide.data(), length, &stored[0], needed, nullptr,
                          report) != needed ||
      usedDefault) {
    error = SystemError{ERROR_NO_UNICODE_TRANSLATION};
    return false;
  }
  // The way back must give the same characters: a code page whose conversion keeps no used
  // default report (a few DBCS ones map unknown characters silently) is caught here.
  std::wstring back(wide.size() + 1, L'\0');
  const int backLength = MultiByteToWideChar(codePage, 0, stored.data(), needed, &back[0],
                                             static_cast<int>(back.size()));
  if (backLength != length || back.compare(0, wide.size(), wide) != 0) {
    error = SystemError{ERROR_NO_UNICODE_TRANSLATION};
    return false;
  }
  return true;
}

}  // namespace platform

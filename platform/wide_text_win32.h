// Between this layer's strings and Win32's wide ones. On Windows every path and text that the
// programs hand the platform is UTF-8: the arguments arrive that way (program_arguments.h), so
// every name Windows allows can be said in a std::string. Only the Win32 calls take UTF-16, and
// this is where the one becomes the other. Internal to the Win32 platform files.
#pragma once

#include <string>

namespace platform {

// text (UTF-8) as UTF-16; false when text is no UTF-8.
bool Utf8ToWide(const std::string& text, std::wstring& wide);
// wide as UTF-8 (a lone surrogate, which no name typed at a console holds, becomes U+FFFD).
std::string WideToUtf8(const std::wstring& wide);

// path in the form the ...W calls open at any length: its full path (relative to the current
// directory, "." and ".." resolved, "/" made "\") in the "\\?\" form, which lifts MAX_PATH, for
// a path on a drive or a share. A device name (NUL, CON: "\\.\NUL") or a path already in one of
// the "\\?\" and "\\.\" forms is left as it is. False when path is no UTF-8 or has no full form.
bool WideFilePath(const std::string& path, std::wstring& wide);

}  // namespace platform

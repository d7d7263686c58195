// How the platform joins a directory and a file name.
#pragma once

namespace platform {

#ifdef _WIN32
constexpr char PathSeparator = '\\';
#else
constexpr char PathSeparator = '/';
#endif

// Whether c already ends a directory name on this platform or in a name written for Windows.
constexpr bool IsPathSeparator(char c) { return c == '/' || c == '\\'; }

}  // namespace platform

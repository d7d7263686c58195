// Starting a program from a test and collecting what it prints: the tool's end-to-end tests use
// it, in both builds (the Windows one under Wine).
#pragma once

#include <string>
#include <vector>

namespace support {

// Runs exe with args (argv[0] is exe itself, not repeated in args) in the working directory
// cwd ("" keeps the caller's). On Windows exe, args and cwd are UTF-8 and reach the program as
// UTF-16 (CreateProcessW), so that a name outside the ANSI code page arrives as it is. Standard
// input is the file stdinPath (as the caller names it), or empty (the null device) when it is "".
// Standard output is collected into stdoutBytes exactly as the program wrote it (a "\r\n" stays
// two bytes), and so is standard error into stderrBytes when given; else it is the caller's.
// Returns the exit status (on POSIX 128 + the signal for a program killed by one), or -1 when
// the program could not be started at all.
int RunProcess(const std::string& exe, const std::vector<std::string>& args, const std::string& cwd,
               std::string& stdoutBytes, std::string* stderrBytes = nullptr,
               const std::string& stdinPath = "");

// A program's standard output with "\r\n" (the Windows C runtime's text mode) read as "\n".
inline std::string TextLines(const std::string& out) {
  std::string text;
  for (char c : out) {
    if (c != '\r') text += c;
  }
  return text;
}

// path in the form this build's programs use. Under Wine a Unix absolute path (as the build
// files know the programs' paths) becomes the drive Z: path, "/a/b" -> "Z:\a\b"; every other
// path, and every path on POSIX, is returned as it is.
std::string NativePath(const std::string& path);

}  // namespace support

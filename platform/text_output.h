// Writing the programs' text to a standard stream in the encoding its reader takes. Text inside
// the programs is in this layer's form: bytes as given on POSIX, UTF-8 on Windows, where file
// names arrive that way (program_arguments.h). So a message names a file as the user typed it.
#pragma once

#include <cstdio>
#include <string_view>

namespace platform {

// Writes text to stream (stdout or stderr): on POSIX the bytes as they are; on Windows, to a
// console the characters themselves, and to a redirected stream the bytes of the console's
// output code page (the OEM code page where the process has no console), as the programs that
// read a redirected console program take them. False when not all of it was written.
bool WriteText(std::FILE* stream, std::string_view text);

}  // namespace platform

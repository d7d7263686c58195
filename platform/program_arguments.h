// The program's arguments in the form the rest of the programs take paths and texts in: on POSIX
// the bytes of argv as given; on Windows the arguments as typed, from the UTF-16 command line,
// in UTF-8. argv of main() would carry them through the ANSI code page there, which turns every
// character outside it into "?", so a file name outside it could not even be named.
#pragma once

#include <string>
#include <vector>

namespace platform {

// Every argument, the program's own name first (argv[0]). argc and argv are main()'s; Windows
// reads its command line itself (GetCommandLineW, CommandLineToArgvW) and takes argv only if
// that fails.
std::vector<std::string> ProgramArguments(int argc, char** argv);

}  // namespace platform

// A text given on the command line as the bytes a service entry keeps. The service manager that
// reads svcmgr.ini reads the entries' texts in the system's ANSI code page, so on Windows that is
// what is stored, exactly as the ANSI functions would have handed the bytes over, for every
// character the code page holds. A character it cannot hold is never replaced: not by "?", and
// not by a look-alike ("best fit" would store "Lodz" for "Łódź"), since either would store
// another value than the one asked for. On POSIX the bytes are stored as given.
#pragma once

#include <string>

#include "platform/system_error.h"

namespace platform {

// text (a ProgramArguments string) in the stored form, in stored. False when a character of it
// has no exact counterpart in the system code page, with the system's reason in error; stored
// is then unspecified.
bool ToStoredText(const std::string& text, std::string& stored, SystemError& error);

}  // namespace platform

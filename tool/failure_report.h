// The one line on standard error that says why a command failed:
// "tarvenix: FILE: what happened (the system's reason)", and for a damaged store the companion's
// command that lists its problems. Standard output keeps the command's fixed line alone.
#pragma once

#include <string>

#include "store/pager/failure.h"

// Writes the line for failure; when the store recorded none, for fallbackWhat on fallbackFile.
void ReportFailure(const Failure& failure, const std::string& fallbackFile,
                   const char* fallbackWhat);

// Windows command lines: a started program gets one string and its C runtime splits it into
// argv again, so each argument must be quoted by the rules of that split. Portable code, so that
// the rules are tested in both builds.
#pragma once

#include <string>
#include <vector>

namespace support {

// arg quoted so that the Microsoft C runtime reads it back as exactly arg: empty arguments and
// ones with blanks or quotes are put in quotes, quotes are escaped, and backslashes are doubled
// where they come before a quote.
std::string QuoteArgument(const std::string& arg);

// The command line that starts program with args: the program in quotes (its name is split by
// simpler rules, and a file name never holds a quote), then each argument quoted.
std::string BuildCommandLine(const std::string& program, const std::vector<std::string>& args);

}  // namespace support

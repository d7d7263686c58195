// The temporary names under which a file is made before it is published under its own name,
// "<path>.new-<process id>-<counter>", and telling them apart from every other name, so that the
// files a killed process left can be found and nothing else is ever taken for one. Internal to
// the platform layer; portable code shared by the POSIX and the Win32 creates.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

// The counter-th temporary name for path of the process processId.
std::string TemporaryName(const std::string& path, uint32_t processId, uint32_t counter);

// Whether entry, a name in the directory of a file called base, is exactly one of base's
// temporary names as TemporaryName writes them (decimal numbers without leading zeros, a process
// id other than 0); its process id then goes to processId.
bool IsTemporaryNameOf(const std::string& base, const std::string& entry, uint32_t& processId);

}  // namespace platform

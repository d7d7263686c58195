// Scratch directories for tests that need real files.
#pragma once

#include <string>

namespace support {

// Creates a new directory with a unique name under the system's temporary folder and returns
// its path (in the platform's own form), or "" when none could be made.
std::string MakeTempDir();

// Removes dir and everything below it; quietly does nothing when it does not exist.
void RemoveTree(const std::string& dir);

}  // namespace support

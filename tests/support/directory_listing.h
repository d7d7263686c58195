// What a directory holds, for tests that check that nothing was left behind (a temporary file
// of an atomic create, say).
#pragma once

#include <string>
#include <vector>

namespace support {

// The names (not paths) of everything directly in dir, sorted; empty when dir cannot be read.
std::vector<std::string> ListDirectory(const std::string& dir);

}  // namespace support

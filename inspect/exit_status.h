// The companion's exit statuses, one meaning each; the help text and the README list them.
#pragma once

namespace exit_status {

constexpr int Ok = 0;
constexpr int ProblemsFound = 1;  // check: the store is not sound
constexpr int Usage = 2;          // unknown command or option, wrong number of arguments
constexpr int FileUnusable = 3;   // missing, unreadable, in use, refused, or not writable
constexpr int BadDump = 4;        // load: the dump text is malformed

}  // namespace exit_status

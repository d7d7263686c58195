// Directory entries on POSIX: fsync of a file makes its contents durable but not its name, so
// whoever adds or removes a name also syncs the directory that holds it. Internal to the
// platform layer.
#pragma once

#include <string>

namespace platform {

// The directory whose entry path is: "." for a bare name, "/" for a name right under the root.
std::string DirectoryOf(const std::string& path);

// Makes the entries added to or removed from dir so far survive a crash. False when dir cannot
// be opened or synced, with the reason noted for Env::LastError; like a failed flush, that must
// not be retried and taken for success.
bool SyncDirectory(const std::string& dir);

}  // namespace platform

// What each program of this tool does first, before it opens any file.
#pragma once

namespace platform {

// Makes the process safe to run however it was started: standard descriptors that were closed
// at start are opened on the null device, so that no file opened later takes their place and
// receives what is printed (POSIX; on Windows no file can take a standard stream's place); and
// a write past a file size limit fails as a write instead of ending the process (POSIX).
void PrepareProcess();

}  // namespace platform

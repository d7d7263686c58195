// The operating system's own reason for a failed call (errno on POSIX, GetLastError on
// Windows), kept as a small value so that the layers above can pass it on to the user without
// knowing which system it came from.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

struct SystemError {
  // The system's code; 0 when a call failed without one (a short read at the end of a file, a
  // request this layer refused itself) or did not fail.
  uint32_t code = 0;

  bool Known() const { return code != 0; }
  // The system's message for the code, in one line without a line end; empty when not Known.
  std::string Text() const;
};

// The code the calling thread's last failed system call left (errno, GetLastError()).
SystemError CurrentSystemError();

}  // namespace platform

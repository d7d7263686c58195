// A recursive, process-local mutex: the thread that owns it may lock it again and must unlock it
// once for every lock. Win32 and POSIX implementations are chosen by the build.
#pragma once

#include <memory>

namespace platform {

class RecursiveMutex {
 public:
  virtual ~RecursiveMutex() = default;
  // Waits without a time limit until the calling thread owns the mutex. True when it does.
  virtual bool Lock() = 0;
  // Releases one ownership. True on success.
  virtual bool Unlock() = 0;
};

// Creates an unnamed mutex, owned by the calling thread when initialOwner is set. Null when the
// system cannot create one.
std::unique_ptr<RecursiveMutex> CreateRecursiveMutex(bool initialOwner);

}  // namespace platform

// The Win32 RecursiveMutex: an unnamed mutex object, which is recursive by nature.
#include <windows.h>

#include "platform/recursive_mutex.h"

namespace platform {
namespace {

class Win32RecursiveMutex : public RecursiveMutex {
 public:
  // Takes over a handle that must not be null; the destructor closes it.
  explicit Win32RecursiveMutex(HANDLE mutex) : mutex_(mutex) {}
  ~Win32RecursiveMutex() override { CloseHandle(mutex_); }

  bool Lock() override { return WaitForSingleObject(mutex_, INFINITE) == WAIT_OBJECT_0; }
  // ReleaseMutex fails for a thread that does not own the mutex, so Unlock then returns false.
  bool Unlock() override { return ReleaseMutex(mutex_) != 0; }

 private:
  HANDLE mutex_;
};

}  // namespace

std::unique_ptr<RecursiveMutex> CreateRecursiveMutex(bool initialOwner) {
  // Ownership taken at creation counts as one lock, so the creating thread owes an Unlock for it.
  HANDLE mutex = CreateMutexA(nullptr, initialOwner ? TRUE : FALSE, nullptr);
  if (mutex == nullptr) return nullptr;
  return std::unique_ptr<RecursiveMutex>(new Win32RecursiveMutex(mutex));
}

}  // namespace platform

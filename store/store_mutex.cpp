// StoreMutex over the platform's recursive mutex; the nesting within the owning thread is
// counted here.
#include "store/store_mutex.h"

namespace {

// Its address tells the threads apart.
thread_local char threadMarker;

}  // namespace

StoreMutex::StoreMutex(bool initialOwner) : mutex(platform::CreateRecursiveMutex(initialOwner)) {
  if (mutex && initialOwner) {
    owner.store(&threadMarker, std::memory_order_relaxed);
    depth = 1;
  }
}

bool StoreMutex::Lock() {
  if (!mutex) return false;
  const void* self = &threadMarker;
  if (owner.load(std::memory_order_relaxed) == self) {
    ++depth;
    return true;
  }
  if (!mutex->Lock()) return false;
  owner.store(self, std::memory_order_relaxed);
  depth = 1;
  return true;
}

bool StoreMutex::Unlock() {
  // A thread that does not own the mutex is refused, as the platform's mutex refuses it.
  if (!mutex || owner.load(std::memory_order_relaxed) != &threadMarker) return false;
  if (--depth > 0) return true;
  owner.store(nullptr, std::memory_order_relaxed);
  return mutex->Unlock();
}

// StoreMutex over the platform's recursive mutex, counting nested locks of the owning thread.
#include "store/store_mutex.h"

StoreMutex::StoreMutex(bool initialOwner) : mutex(platform::CreateRecursiveMutex(initialOwner)) {
  if (mutex && initialOwner) {
    owner = std::this_thread::get_id();
    depth = 1;
  }
}

bool StoreMutex::Lock() {
  if (!mutex) return false;
  const std::thread::id self = std::this_thread::get_id();
  // Only the owner can find its own id here; any other thread sees another id or none.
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
  if (!mutex || owner.load(std::memory_order_relaxed) != std::this_thread::get_id()) return false;
  if (--depth > 0) return true;
  owner.store(std::thread::id(), std::memory_order_relaxed);
  return mutex->Unlock();
}

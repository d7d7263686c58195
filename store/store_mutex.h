// StoreMutex: the recursive lock that each RecordStore holds while it works. A store whose mutex
// could not be created runs without one: Lock and Unlock then report false and do nothing.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>

#include "platform/recursive_mutex.h"

class StoreMutex {
 public:
  explicit StoreMutex(bool initialOwner);
  StoreMutex(const StoreMutex&) = delete;
  StoreMutex& operator=(const StoreMutex&) = delete;

  // Waits without a time limit; true when the calling thread now owns the mutex.
  bool Lock();
  // Releases one ownership; true on success.
  bool Unlock();

 private:
  std::unique_ptr<platform::RecursiveMutex> mutex;
  // Store operations nest deeply, each taking the lock again. Only the outermost lock of the
  // owning thread goes to the system mutex (on Windows a kernel object); the nested ones count.
  std::atomic<std::thread::id> owner{};
  uint32_t depth = 0;
};

// Holds a StoreMutex for one scope, so that every way out of an operation releases it.
class StoreLockGuard {
 public:
  explicit StoreLockGuard(StoreMutex& mutex) : mutex(mutex) { mutex.Lock(); }
  ~StoreLockGuard() { mutex.Unlock(); }
  StoreLockGuard(const StoreLockGuard&) = delete;
  StoreLockGuard& operator=(const StoreLockGuard&) = delete;

 private:
  StoreMutex& mutex;
};

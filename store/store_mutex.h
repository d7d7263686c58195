// StoreMutex: the recursive lock that each RecordStore holds while it works. A store whose mutex
// could not be created runs without one: Lock and Unlock then report false and do nothing.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "platform/recursive_mutex.h"

class StoreMutex {
 public:
  explicit StoreMutex(bool initialOwner);
  StoreMutex(const StoreMutex&) = delete;
  StoreMutex& operator=(const StoreMutex&) = delete;

  // Waits without a time limit; true when the calling thread now owns the mutex. The owner may
  // lock it again, as store operations that call each other do.
  bool Lock();
  // Releases one ownership; true on success, false when the calling thread does not own it.
  bool Unlock();

 private:
  std::unique_ptr<platform::RecursiveMutex> mutex;
  // The thread that owns the mutex (an address that is its own, null: none) and how often it
  // has locked it. Only the owner's outermost lock and last unlock reach the platform's mutex:
  // the store's operations call each other, and a merge nests every one of them in its
  // transaction. Only the owner ever writes its own address here, so a thread that reads it
  // reads its own only while it owns the mutex.
  std::atomic<const void*> owner{nullptr};
  uint32_t depth = 0;
};

// Holds a StoreMutex for one scope, so that every way out of an operation releases it.
class StoreLockGuard {
 public:
  explicit StoreLockGuard(StoreMutex& held) : mutex(held) { mutex.Lock(); }
  ~StoreLockGuard() { mutex.Unlock(); }
  StoreLockGuard(const StoreLockGuard&) = delete;
  StoreLockGuard& operator=(const StoreLockGuard&) = delete;

 private:
  StoreMutex& mutex;
};

// The check that a recursive lock keeps two threads' nested critical sections apart, shared by
// the platform's mutex and the store's, which must both pass it.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

namespace support {

// Two threads each take the lock twice, step a shared counter without any other protection and
// release twice, many times over: no step is lost and every lock and unlock succeeds.
inline void ExpectNestedSectionsOfTwoThreadsApart(const std::function<bool()>& lock,
                                                  const std::function<bool()>& unlock) {
  const int kRounds = 2000;
  long counter = 0;
  std::atomic<bool> allLocked(true);
  auto work = [&] {
    for (int i = 0; i < kRounds; ++i) {
      const bool locked = lock() && lock();
      const long seen = counter;
      counter = seen + 1;
      const bool unlocked = unlock() && unlock();
      if (!locked || !unlocked) allLocked = false;
    }
  };
  std::thread a(work);
  std::thread b(work);
  a.join();
  b.join();
  EXPECT_TRUE(allLocked);
  EXPECT_EQ(counter, 2L * kRounds);
}

}  // namespace support

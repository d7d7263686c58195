// The platform's recursive mutex: nesting by its owner, and refusal of a release by anyone else.
#include "platform/recursive_mutex.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

namespace {

using platform::CreateRecursiveMutex;
using platform::RecursiveMutex;

TEST(RecursiveMutexTest, TheOwnerLocksAgainAndUnlocksOncePerLock) {
  std::unique_ptr<RecursiveMutex> mutex = CreateRecursiveMutex(false);
  ASSERT_NE(mutex, nullptr);
  EXPECT_FALSE(mutex->Unlock());  // not owned yet
  ASSERT_TRUE(mutex->Lock());
  ASSERT_TRUE(mutex->Lock());
  EXPECT_TRUE(mutex->Unlock());
  EXPECT_TRUE(mutex->Unlock());
  EXPECT_FALSE(mutex->Unlock());  // every lock has been released
}

TEST(RecursiveMutexTest, AnInitialOwnerHoldsItOnceFromCreation) {
  std::unique_ptr<RecursiveMutex> mutex = CreateRecursiveMutex(true);
  ASSERT_NE(mutex, nullptr);
  EXPECT_TRUE(mutex->Unlock());
  EXPECT_FALSE(mutex->Unlock());
}

TEST(RecursiveMutexTest, AnotherThreadCannotReleaseIt) {
  std::unique_ptr<RecursiveMutex> mutex = CreateRecursiveMutex(false);
  ASSERT_NE(mutex, nullptr);
  ASSERT_TRUE(mutex->Lock());
  bool released = true;
  std::thread other([&] { released = mutex->Unlock(); });
  other.join();
  EXPECT_FALSE(released);
  EXPECT_TRUE(mutex->Unlock());
}

TEST(RecursiveMutexTest, ItKeepsNestedCriticalSectionsOfTwoThreadsApart) {
  std::unique_ptr<RecursiveMutex> mutex = CreateRecursiveMutex(false);
  ASSERT_NE(mutex, nullptr);
  const int kRounds = 2000;
  long counter = 0;
  std::atomic<bool> allLocked(true);
  auto work = [&] {
    for (int i = 0; i < kRounds; ++i) {
      bool locked = mutex->Lock() && mutex->Lock();
      long seen = counter;
      counter = seen + 1;
      bool unlocked = mutex->Unlock() && mutex->Unlock();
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

}  // namespace

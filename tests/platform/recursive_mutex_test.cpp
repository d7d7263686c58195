// The platform's recursive mutex: nesting by its owner, and refusal of a release by anyone else.
#include "platform/recursive_mutex.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>

#include "tests/support/two_threads_apart.h"

namespace {

using platform::CreateRecursiveMutex;
using platform::RecursiveMutex;

TEST(RecursiveMutexTest, TheOwnerLocksAgainAndUnlocksOncePerLock) {
  std::unique_ptr<RecursiveMutex> mutex = CreateRecursiveMutex(false);
  ASSERT_NE(mutex, nullptr);
  EXPECT_FALSE(mutex->Unlock());  // not owned yet
  ASSERT_TRUE(mutex->Lock());
  // A mutex that did not nest would block or refuse here, as this thread already holds it.
  ASSERT_TRUE(mutex->Lock());
  EXPECT_TRUE(mutex->Unlock());
  EXPECT_TRUE(mutex->Unlock());
  EXPECT_FALSE(mutex->Unlock());  // every lock has been released
}

// Passing true counts as one lock by the creating thread, so one unlock succeeds without a Lock
// before it.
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
  // Starts as true, so the check below passes only if the other thread's Unlock really returned
  // false.
  bool released = true;
  std::thread other([&] { released = mutex->Unlock(); });
  other.join();
  EXPECT_FALSE(released);
  // The refused attempt must leave the owner's single lock in place, still there to release.
  EXPECT_TRUE(mutex->Unlock());
}

TEST(RecursiveMutexTest, ItKeepsNestedCriticalSectionsOfTwoThreadsApart) {
  std::unique_ptr<RecursiveMutex> mutex = CreateRecursiveMutex(false);
  ASSERT_NE(mutex, nullptr);
  // Both callables share the one mutex by reference and return its results, so a refusal reaches
  // the helper.
  support::ExpectNestedSectionsOfTwoThreadsApart([&] { return mutex->Lock(); },
                                                 [&] { return mutex->Unlock(); });
}

}  // namespace

// StoreMutex: the owner's nested locks, refusal of a release by another thread, and two
// threads kept apart however deeply each nests.
#include "store/store_mutex.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "tests/support/two_threads_apart.h"

namespace {

TEST(StoreMutex, TheOwnerNestsAndReleasesOncePerLock) {
  for (bool initialOwner : {false, true}) {
    StoreMutex mutex(initialOwner);
    if (!initialOwner) {
      EXPECT_FALSE(mutex.Unlock()) << "not owned yet";
    }
    const int locks = initialOwner ? 2 : 3;
    for (int i = initialOwner ? 1 : 0; i < locks; ++i) ASSERT_TRUE(mutex.Lock());
    for (int i = 0; i < locks; ++i) EXPECT_TRUE(mutex.Unlock()) << initialOwner << " " << i;
    EXPECT_FALSE(mutex.Unlock()) << initialOwner << ": every lock has been released";
  }
}

TEST(StoreMutex, AnotherThreadCannotReleaseItNorTakeItWhileHeld) {
  StoreMutex mutex(false);
  ASSERT_TRUE(mutex.Lock());
  ASSERT_TRUE(mutex.Lock());
  std::atomic<bool> released(true);
  std::atomic<bool> taken(false);
  std::thread other([&] {
    released = mutex.Unlock();
    taken = mutex.Lock();
    mutex.Unlock();
  });
  // The other thread's release was refused; it waits for the lock until both are undone.
  while (released) std::this_thread::yield();
  EXPECT_FALSE(taken);
  EXPECT_TRUE(mutex.Unlock());
  EXPECT_FALSE(taken);
  EXPECT_TRUE(mutex.Unlock());
  other.join();
  EXPECT_TRUE(taken);
  // Released by the other thread: this one can take it again.
  EXPECT_TRUE(mutex.Lock());
  EXPECT_TRUE(mutex.Unlock());
}

TEST(StoreMutex, KeepsNestedCriticalSectionsOfTwoThreadsApart) {
  StoreMutex mutex(false);
  support::ExpectNestedSectionsOfTwoThreadsApart([&] { return mutex.Lock(); },
                                                 [&] { return mutex.Unlock(); });
}

}  // namespace

// The POSIX RecursiveMutex: a pthread mutex of the recursive kind, which also refuses an unlock
// by a thread that does not own it, as a Win32 mutex does.
#include <pthread.h>

#include "platform/recursive_mutex.h"

namespace platform {
namespace {

class PosixRecursiveMutex : public RecursiveMutex {
 public:
  ~PosixRecursiveMutex() override {
    if (initialized_) pthread_mutex_destroy(&mutex_);
  }

  bool Init() {
    pthread_mutexattr_t attributes;
    if (pthread_mutexattr_init(&attributes) != 0) return false;
    initialized_ = pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE) == 0 &&
                   pthread_mutex_init(&mutex_, &attributes) == 0;
    pthread_mutexattr_destroy(&attributes);
    return initialized_;
  }

  bool Lock() override { return pthread_mutex_lock(&mutex_) == 0; }
  bool Unlock() override { return pthread_mutex_unlock(&mutex_) == 0; }

 private:
  pthread_mutex_t mutex_;
  bool initialized_ = false;
};

}  // namespace

std::unique_ptr<RecursiveMutex> CreateRecursiveMutex(bool initialOwner) {
  std::unique_ptr<PosixRecursiveMutex> mutex(new PosixRecursiveMutex());
  if (!mutex->Init() || (initialOwner && !mutex->Lock())) return nullptr;
  return mutex;
}

}  // namespace platform

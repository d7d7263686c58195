// StoreMutex over the platform's recursive mutex, which does the nesting itself.
#include "store/store_mutex.h"

StoreMutex::StoreMutex(bool initialOwner) : mutex(platform::CreateRecursiveMutex(initialOwner)) {}

bool StoreMutex::Lock() { return mutex && mutex->Lock(); }

bool StoreMutex::Unlock() { return mutex && mutex->Unlock(); }

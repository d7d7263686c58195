// The handler for memory that cannot be had, for both platforms alike: the standard library's
// own hooks (std::set_new_handler, std::set_terminate), no call of the operating system's.
#include "platform/out_of_memory.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <new>

namespace platform {
namespace {

// Set by EndOnOutOfMemory before either handler is installed.
const char* endingProgram = nullptr;
int endingStatus = 0;

// Nothing here allocates: stderr is unbuffered, and the process ends without running the
// destructors and atexit functions that could want memory again.
[[noreturn]] void EndWith(const char* what) {
  std::fflush(stdout);
  std::fprintf(stderr, "%s: %s\n", endingProgram, what);
  std::fflush(stderr);
  std::_Exit(endingStatus);
}

// Called by operator new when an allocation fails, before it would throw std::bad_alloc.
void OutOfMemory() { EndWith("out of memory"); }

// Any other exception that nobody catches, thrown by the standard library (a length past what a
// container can hold).
void Unhandled() { EndWith("stopped by an unexpected failure"); }

}  // namespace

void EndOnOutOfMemory(const char* program, int status) {
  endingProgram = program;
  endingStatus = status;
  std::set_new_handler(OutOfMemory);
  std::set_terminate(Unhandled);
}

}  // namespace platform

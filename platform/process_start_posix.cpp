// Preparing the process on POSIX: the standard descriptors.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/process_start.h"

namespace platform {

void PrepareProcess() {
  // A descriptor among 0, 1 and 2 that is closed at start would be the next one open() hands
  // out: the store would become "standard output", and a line printed while it is open would be
  // written into it. Each closed one is opened on the null device instead. open() returns the
  // lowest free descriptor, so going up from 0 fills exactly the closed ones; the others are left
  // as they are. Not close-on-exec: standard descriptors are meant to be inherited.
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    const int opened = open("/dev/null", O_RDWR | O_NOCTTY);
    if (opened < 0) return;  // no null device: nothing better can be done
    if (opened != fd) {
      close(opened);
      return;
    }
  }
}

}  // namespace platform

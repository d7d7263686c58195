// Preparing the process on POSIX: the standard descriptors and the file size limit.
#include <fcntl.h>
#include <signal.h>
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
    if (opened < 0) break;  // no null device: nothing better can be done
    if (opened != fd) {
      close(opened);
      break;
    }
  }

  // A write past the file size limit (ulimit -f) raises SIGXFSZ, which ends the process before
  // it can print a line or put the store back. Ignored, the write fails with EFBIG instead, and
  // the command fails as after any other failed write.
  struct sigaction ignore = {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGXFSZ, &ignore, nullptr);
}

}  // namespace platform

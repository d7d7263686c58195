// The POSIX Env. Share modes are flock locks taken without waiting: they belong to the open file
// description, so two opens conflict even within one process, as share modes do on Windows
// (fcntl record locks would not, and would vanish when any descriptor of the file closes).
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

#include "platform/env.h"
#include "platform/file_posix.h"

namespace platform {
namespace {

OpenError ErrorFromOpen(int error) {
  switch (error) {
    case ENOENT:
    case ENOTDIR:
      return OpenError::NotFound;
    case EEXIST:
      return OpenError::Exists;
    default:
      return OpenError::Other;
  }
}

// Locks fd as mode shares it; on failure closes fd and says why.
bool LockOrClose(int fd, OpenMode mode, OpenError& error) {
  int operation = (mode == OpenMode::ReadWrite ? LOCK_EX : LOCK_SH) | LOCK_NB;
  int result;
  do {
    result = flock(fd, operation);
  } while (result != 0 && errno == EINTR);
  if (result == 0) return true;
  error = errno == EWOULDBLOCK ? OpenError::Busy : OpenError::Other;
  close(fd);
  return false;
}

std::string DirectoryOf(const std::string& path) {
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

class PosixEnv : public Env {
 public:
  std::unique_ptr<File> OpenExisting(const std::string& path, OpenMode mode,
                                     OpenError& error) override {
    // O_NONBLOCK keeps a FIFO at the path from stalling the open; regular files ignore it.
    int flags = (mode == OpenMode::ReadWrite ? O_RDWR : O_RDONLY) | O_CLOEXEC | O_NOCTTY |
                O_NONBLOCK;
    int fd = open(path.c_str(), flags);
    if (fd < 0) {
      error = ErrorFromOpen(errno);
      return nullptr;
    }
    // Only a regular file is a store: a directory or a device opens read-only but is refused.
    struct stat info;
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
      close(fd);
      error = OpenError::Other;
      return nullptr;
    }
    if (!LockOrClose(fd, mode, error)) return nullptr;
    error = OpenError::None;
    return MakePosixFile(fd, mode, std::string());
  }

  // O_EXCL says whether this call made the file; it is locked before anything is written. Another
  // process could still open the empty file between the two steps and then holds it: Busy.
  std::unique_ptr<File> CreateNew(const std::string& path, OpenError& error) override {
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd < 0) {
      error = ErrorFromOpen(errno);
      return nullptr;
    }
    if (!LockOrClose(fd, OpenMode::ReadWrite, error)) return nullptr;
    error = OpenError::None;
    return MakePosixFile(fd, OpenMode::ReadWrite, DirectoryOf(path));
  }

  uint32_t Tick() override {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    uint64_t ms = uint64_t(now.tv_sec) * 1000u + uint64_t(now.tv_nsec) / 1000000u;
    return static_cast<uint32_t>(ms);
  }
};

}  // namespace

Env& DefaultEnv() {
  static PosixEnv env;
  return env;
}

}  // namespace platform

// The POSIX Env. Share modes are flock locks taken without waiting: they belong to the open file
// description, so two opens conflict even within one process, as share modes do on Windows
// (fcntl record locks would not, and would vanish when any descriptor of the file closes).
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/create_new_posix.h"
#include "platform/directory_posix.h"
#include "platform/env.h"
#include "platform/file_posix.h"

namespace platform {
namespace {

class PosixEnv : public Env {
 public:
  std::unique_ptr<File> OpenExisting(const std::string& path, OpenMode mode,
                                     OpenError& error) override {
    // O_NONBLOCK keeps a FIFO at the path from stalling the open; regular files ignore it.
    int flags = (mode == OpenMode::ReadWrite ? O_RDWR : O_RDONLY) | O_CLOEXEC | O_NOCTTY |
                O_NONBLOCK;
    int fd = open(path.c_str(), flags);
    if (fd < 0) {
      error = errno == ENOENT || errno == ENOTDIR ? OpenError::NotFound : OpenError::Other;
      return nullptr;
    }
    // Only a regular file is a store: a directory or a device opens read-only but is refused.
    struct stat info;
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
      close(fd);
      error = OpenError::Other;
      return nullptr;
    }
    return HoldPosixFile(fd, mode, error);
  }

  std::unique_ptr<File> CreateNew(const std::string& path, const uint8_t* contents,
                                  uint32_t size, OpenError& error) override {
    return CreateNewPosix(path, contents, size, error);
  }

  std::unique_ptr<File> CreateNewFilled(const std::string& path, uint32_t size,
                                        const ContentsFiller& fill, OpenError& error) override {
    return CreateNewPosixFilled(path, size, fill, error);
  }

  // unlink() would remove a file that another opener holds; Windows refuses that, and so does
  // this: the name goes only while an exclusive lock shows that nobody holds the file.
  bool RemoveFile(const std::string& path) override {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return errno == ENOENT || errno == ENOTDIR;
    OpenError error = OpenError::None;
    std::unique_ptr<File> held = HoldPosixFile(fd, OpenMode::ReadWrite, error);
    if (!held || unlink(path.c_str()) != 0) return false;
    held.reset();
    return SyncDirectory(DirectoryOf(path));
  }

  // realpath follows every link of the name. The name may lead elsewhere by now (another run
  // renamed or re-linked it since the open): only a path that still leads to the opened file is
  // taken.
  std::string FinalPath(const std::string& path, File& opened) override {
    char* resolved = realpath(path.c_str(), nullptr);
    if (!resolved) return path;
    const std::string final(resolved);
    free(resolved);
    struct stat named, held;
    if (stat(final.c_str(), &named) != 0 || fstat(DescriptorOf(opened), &held) != 0 ||
        named.st_dev != held.st_dev || named.st_ino != held.st_ino) {
      return path;
    }
    return final;
  }

  uint32_t Tick() override {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    uint64_t ms = uint64_t(now.tv_sec) * 1000u + uint64_t(now.tv_nsec) / 1000000u;
    return static_cast<uint32_t>(ms);
  }

  // A signal ends nanosleep early; the rest of the wait is slept again.
  void SleepMilliseconds(uint32_t ms) override {
    struct timespec wait;
    wait.tv_sec = static_cast<time_t>(ms / 1000u);
    wait.tv_nsec = static_cast<long>(ms % 1000u) * 1000000L;
    while (nanosleep(&wait, &wait) != 0 && errno == EINTR) {
    }
  }
};

}  // namespace

Env& DefaultEnv() {
  static PosixEnv env;
  return env;
}

}  // namespace platform

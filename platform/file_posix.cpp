// The POSIX File: positioned whole-count transfers on a descriptor, fsync, fstat and ftruncate.
#include "platform/file_posix.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace platform {
namespace {

class PosixFile : public File {
 public:
  PosixFile(int fd, OpenMode mode, std::string syncDirectory)
      : fd_(fd), mode_(mode), syncDirectory_(std::move(syncDirectory)) {}

  ~PosixFile() override { close(fd_); }

  bool ReadAt(uint32_t offset, uint8_t* data, uint32_t count) override {
    uint32_t done = 0;
    while (done < count) {
      ssize_t got = pread(fd_, data + done, count - done, off_t(offset) + done);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) return false;  // an error, or the end of the file before count bytes
      done += static_cast<uint32_t>(got);
    }
    return true;
  }

  bool WriteAt(uint32_t offset, const uint8_t* data, uint32_t count) override {
    if (mode_ != OpenMode::ReadWrite || uint64_t(offset) + count > 0xFFFFFFFFu) return false;
    uint32_t done = 0;
    while (done < count) {
      ssize_t put = pwrite(fd_, data + done, count - done, off_t(offset) + done);
      if (put < 0 && errno == EINTR) continue;
      if (put <= 0) return false;
      done += static_cast<uint32_t>(put);
    }
    return true;
  }

  // A failed fsync may have dropped the dirty pages, so it is reported and never retried here.
  bool Flush() override {
    if (mode_ != OpenMode::ReadWrite || fsync(fd_) != 0) return false;
    if (syncDirectory_.empty()) return true;
    int dir = open(syncDirectory_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return false;
    bool synced = fsync(dir) == 0;
    close(dir);
    if (synced) syncDirectory_.clear();
    return synced;
  }

  bool GetSize(uint32_t& size) override {
    struct stat info;
    if (fstat(fd_, &info) != 0 || info.st_size < 0 || info.st_size > off_t(0xFFFFFFFFu)) {
      return false;
    }
    size = static_cast<uint32_t>(info.st_size);
    return true;
  }

  bool SetEnd(uint32_t size) override {
    if (mode_ != OpenMode::ReadWrite) return false;
    int result;
    do {
      result = ftruncate(fd_, off_t(size));
    } while (result != 0 && errno == EINTR);
    return result == 0;
  }

 private:
  int fd_;
  OpenMode mode_;
  std::string syncDirectory_;
};

}  // namespace

std::unique_ptr<File> MakePosixFile(int fd, OpenMode mode, std::string syncDirectory) {
  return std::unique_ptr<File>(new PosixFile(fd, mode, std::move(syncDirectory)));
}

}  // namespace platform

// The POSIX File: positioned whole-count transfers on a descriptor, fdatasync, fstat and ftruncate;
// and taking the flock lock that is its share mode, recorded in the held-file registry.
#include "platform/file_posix.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "platform/env_error.h"
#include "platform/held_files.h"
#include "platform/mapped_file_posix.h"

namespace platform {
namespace {

class PosixFile : public File {
 public:
  PosixFile(int fd, OpenMode mode, const FileIdentity& identity)
      : fd_(fd), mode_(mode), identity_(identity) {}

  // Closing gives up the lock; the registry forgets it in the same step.
  ~PosixFile() override {
    HeldFiles held;
    close(fd_);
    held.Release(identity_);
  }

  bool ReadAt(uint32_t offset, uint8_t* data, uint32_t count) override {
    lastError_ = SystemError{};
    uint32_t done = 0;
    while (done < count) {
      ssize_t got = pread(fd_, data + done, count - done, off_t(offset) + done);
      if (got < 0 && errno == EINTR) continue;
      // An error, or the end of the file before count bytes (which has no system reason).
      if (got < 0) lastError_ = CurrentSystemError();
      if (got <= 0) return false;
      done += static_cast<uint32_t>(got);
    }
    return true;
  }

  bool WriteAt(uint32_t offset, const uint8_t* data, uint32_t count) override {
    lastError_ = SystemError{};
    if (mode_ != OpenMode::ReadWrite || uint64_t(offset) + count > 0xFFFFFFFFu) return false;
    uint32_t done = 0;
    while (done < count) {
      ssize_t put = pwrite(fd_, data + done, count - done, off_t(offset) + done);
      if (put < 0 && errno == EINTR) continue;
      if (put < 0) lastError_ = CurrentSystemError();
      if (put <= 0) return false;
      done += static_cast<uint32_t>(put);
    }
    return true;
  }

  // fdatasync writes the data and what is needed to read it back (the size among it) and skips
  // the rest of the metadata, such as the times, that fsync would write as well. A failed flush
  // may have dropped the dirty pages, so it is reported and never retried here.
  bool Flush() override {
    lastError_ = SystemError{};
    if (mode_ != OpenMode::ReadWrite) return false;
    if (fdatasync(fd_) == 0) return true;
    lastError_ = CurrentSystemError();
    return false;
  }

  int fd() const { return fd_; }

  bool GetSize(uint32_t& size) override {
    lastError_ = SystemError{};
    struct stat info;
    if (fstat(fd_, &info) != 0) {
      lastError_ = CurrentSystemError();
      return false;
    }
    if (info.st_size < 0 || info.st_size > off_t(0xFFFFFFFFu)) {
      lastError_ = SystemError{EFBIG};
      return false;
    }
    size = static_cast<uint32_t>(info.st_size);
    return true;
  }

  bool SetEnd(uint32_t size) override {
    lastError_ = SystemError{};
    if (mode_ != OpenMode::ReadWrite) return false;
    int result;
    do {
      result = ftruncate(fd_, off_t(size));
    } while (result != 0 && errno == EINTR);
    if (result != 0) lastError_ = CurrentSystemError();
    return result == 0;
  }

  std::unique_ptr<MappedBytes> MapForReading(uint32_t size) override {
    return MapDescriptorForReading(fd_, size);
  }

  SystemError LastError() const override { return lastError_; }

 private:
  int fd_;
  OpenMode mode_;
  FileIdentity identity_;
  SystemError lastError_;
};

}  // namespace

std::unique_ptr<File> HoldPosixFile(int fd, OpenMode mode, OpenError& error) {
  struct stat info;
  if (fstat(fd, &info) != 0) {
    NoteEnvError(CurrentSystemError());
    close(fd);
    error = OpenError::Other;
    return nullptr;
  }
  FileIdentity identity;
  identity.volume = static_cast<uint64_t>(info.st_dev);
  identity.index = static_cast<uint64_t>(info.st_ino);

  int operation = (mode == OpenMode::ReadWrite ? LOCK_EX : LOCK_SH) | LOCK_NB;
  HeldFiles held;
  int result;
  do {
    result = flock(fd, operation);
  } while (result != 0 && errno == EINTR);
  if (result != 0) {
    NoteEnvError(CurrentSystemError());
    if (errno == EWOULDBLOCK) {
      error = held.Contains(identity) ? OpenError::HeldHere : OpenError::Busy;
    } else {
      error = OpenError::Other;
    }
    close(fd);
    return nullptr;
  }
  held.Add(identity);
  error = OpenError::None;
  return std::unique_ptr<File>(new PosixFile(fd, mode, identity));
}

int DescriptorOf(File& file) { return static_cast<PosixFile&>(file).fd(); }

}  // namespace platform

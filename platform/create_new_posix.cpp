// Creating a file with its contents atomically on POSIX: write under a temporary name, then
// link() it to the real name. link() fails with EEXIST whatever exists at the name, so an
// existing file is never touched; and the name, once there, always has the complete contents.
#include "platform/create_new_posix.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/directory_posix.h"
#include "platform/env_error.h"
#include "platform/file_posix.h"
#include "platform/temporary_names.h"

namespace platform {
namespace {

// Distinguishes the temporary names of creates running at once in this process; the process id
// distinguishes them from other processes'.
std::atomic<uint32_t> temporaryCounter{0};

// Opens a new file under a temporary name beside path and says which. A name left by a process
// that crashed (with the same id, much earlier) is skipped, not reused. -1 on failure, with the
// reason in error.
int OpenTemporary(const std::string& path, std::string& temporary, OpenError& error) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    temporary = TemporaryName(path, static_cast<uint32_t>(getpid()), temporaryCounter.fetch_add(1));
    int fd = open(temporary.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd >= 0) return fd;
    if (errno == EEXIST) continue;
    NoteEnvError(CurrentSystemError());
    error = errno == ENOENT || errno == ENOTDIR ? OpenError::NotFound : OpenError::Other;
    return -1;
  }
  NoteEnvError(SystemError{EEXIST});
  error = OpenError::Other;
  return -1;
}

// Why link() refused to publish under path. A regular file there is Exists; a directory, a
// device or a dangling link is Other, as OpenExisting would call it.
OpenError ErrorFromLink(int linkError, const std::string& path) {
  if (linkError == ENOENT || linkError == ENOTDIR) return OpenError::NotFound;
  if (linkError != EEXIST) return OpenError::Other;
  struct stat info;
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) ? OpenError::Exists
                                                                 : OpenError::Other;
}

}  // namespace

std::unique_ptr<File> CreateNewPosix(const std::string& path, const uint8_t* contents,
                                     uint32_t size, OpenError& error) {
  return CreateNewPosixFilled(
      path, size,
      [contents](uint32_t offset, uint8_t* data, uint32_t n) {
        std::memcpy(data, contents + offset, n);
        return true;
      },
      error);
}

std::unique_ptr<File> CreateNewPosixFilled(const std::string& path, uint32_t size,
                                           const Env::ContentsFiller& fill, OpenError& error) {
  NoteEnvError(SystemError{});
  std::string temporary;
  int fd = OpenTemporary(path, temporary, error);
  if (fd < 0) return nullptr;
  // Locked before anything is written: whoever finds the file under path later finds it held.
  std::unique_ptr<File> file = HoldPosixFile(fd, OpenMode::ReadWrite, error);
  if (!file) {
    unlink(temporary.c_str());
    error = OpenError::Other;  // nobody else knows the name: a refused lock is no sharing case
    return nullptr;
  }
  // A piece at a time through one buffer: a large journal costs no memory of its size.
  constexpr uint32_t PieceSize = 64u << 10;
  std::vector<uint8_t> piece(std::min(size, PieceSize));
  bool written = true;
  for (uint32_t offset = 0; offset < size && written; offset += PieceSize) {
    const uint32_t n = std::min(PieceSize, size - offset);
    written = fill(offset, piece.data(), n);
    if (written && !file->WriteAt(offset, piece.data(), n)) {
      NoteEnvError(file->LastError());
      written = false;
    }
  }
  if (written && !file->Flush()) {
    NoteEnvError(file->LastError());
    written = false;
  }
  if (!written) {
    unlink(temporary.c_str());
    error = OpenError::Other;
    return nullptr;
  }
  if (link(temporary.c_str(), path.c_str()) != 0) {
    int linkError = errno;
    NoteEnvError(SystemError{static_cast<uint32_t>(linkError)});
    unlink(temporary.c_str());
    error = ErrorFromLink(linkError, path);
    return nullptr;
  }
  // From here the file is published; a failure takes it back, so that a failed create leaves
  // nothing behind. Nobody else can have opened it for use meanwhile: it is held.
  std::string directory = DirectoryOf(path);
  SystemError reason;
  bool tidied = unlink(temporary.c_str()) == 0;
  if (!tidied) reason = CurrentSystemError();
  if (tidied && !SyncDirectory(directory)) {
    tidied = false;
    reason = LastEnvError();
  }
  if (!tidied) {
    unlink(temporary.c_str());
    unlink(path.c_str());
    SyncDirectory(directory);
    NoteEnvError(reason);
    error = OpenError::Other;
    return nullptr;
  }
  error = OpenError::None;
  return file;
}

}  // namespace platform

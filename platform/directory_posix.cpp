// Directory entries on POSIX: the parent of a path, and fsync of a directory.
#include "platform/directory_posix.h"

#include <fcntl.h>
#include <unistd.h>

#include "platform/env_error.h"

namespace platform {

std::string DirectoryOf(const std::string& path) {
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

bool SyncDirectory(const std::string& dir) {
  int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    NoteEnvError(CurrentSystemError());
    return false;
  }
  bool synced = fsync(fd) == 0;
  if (!synced) NoteEnvError(CurrentSystemError());
  close(fd);
  return synced;
}

}  // namespace platform

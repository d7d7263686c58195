// The POSIX Env. Share modes are flock locks taken without waiting: they belong to the open file
// description, so two opens conflict even within one process, as share modes do on Windows
// (fcntl record locks would not, and would vanish when any descriptor of the file closes).
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

#include "platform/create_new_posix.h"
#include "platform/directory_posix.h"
#include "platform/env.h"
#include "platform/env_error.h"
#include "platform/file_posix.h"
#include "platform/temporary_names.h"

namespace platform {
namespace {

// Whether the process id is known to be gone: kill with no signal says ESRCH only for a
// process that does not exist (EPERM is a live process of another user).
bool ProcessGone(uint32_t id) {
  return id <= 0x7FFFFFFFu && kill(static_cast<pid_t>(id), 0) == -1 && errno == ESRCH;
}

// Whether a temporary name of process id was left by a process that has ended. This process's
// own id counts as one: a process is given the id of one that ended before it (ids are reused,
// and in a new PID namespace every run may get the same one), and while it tidies, its own
// creates are done (each has published or removed its file before it returned). A create
// that is still under way holds its file, which RemoveFile then keeps.
bool LeftByEndedProcess(uint32_t id) {
  return id == static_cast<uint32_t>(getpid()) || ProcessGone(id);
}

class PosixEnv : public Env {
 public:
  std::unique_ptr<File> OpenExisting(const std::string& path, OpenMode mode,
                                     OpenError& error) override {
    NoteEnvError(SystemError{});
    // O_NONBLOCK keeps a FIFO at the path from stalling the open; regular files ignore it.
    int flags =
        (mode == OpenMode::ReadWrite ? O_RDWR : O_RDONLY) | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    int fd = open(path.c_str(), flags);
    if (fd < 0) {
      NoteEnvError(CurrentSystemError());
      error = errno == ENOENT || errno == ENOTDIR ? OpenError::NotFound : OpenError::Other;
      return nullptr;
    }
    // Only a regular file is a store: a directory or a device opens read-only but is refused.
    // A directory is told as the writable open of one is; anything else that is no regular file
    // (a FIFO, a device) offers nothing the store could use.
    struct stat info;
    const bool stated = fstat(fd, &info) == 0;
    if (!stated || !S_ISREG(info.st_mode)) {
      NoteEnvError(!stated                 ? CurrentSystemError()
                   : S_ISDIR(info.st_mode) ? SystemError{EISDIR}
                                           : SystemError{ENOTSUP});
      close(fd);
      error = OpenError::Other;
      return nullptr;
    }
    return HoldPosixFile(fd, mode, error);
  }

  std::unique_ptr<File> CreateNew(const std::string& path, const uint8_t* contents, uint32_t size,
                                  OpenError& error) override {
    return CreateNewPosix(path, contents, size, error);
  }

  std::unique_ptr<File> CreateNewFilled(const std::string& path, uint32_t size,
                                        const ContentsFiller& fill, OpenError& error) override {
    return CreateNewPosixFilled(path, size, fill, error);
  }

  bool RemoveFile(const std::string& path) override {
    NoteEnvError(SystemError{});
    bool removed = false;
    return Unlink(path, removed) && (!removed || SyncDirectory(DirectoryOf(path)));
  }

  bool DiscardFile(const std::string& path) override {
    NoteEnvError(SystemError{});
    bool removed = false;
    return Unlink(path, removed);
  }

  SystemError LastError() const override { return LastEnvError(); }
  // The directory is read whole first and changed after. RemoveFile keeps a file that anyone
  // holds, which a create in progress does from its first byte: even a process whose id this
  // process cannot see (another PID namespace) keeps its file.
  void RemoveAbandonedTemporaries(const std::vector<std::string>& paths) override {
    if (paths.empty()) return;
    const std::string directory = DirectoryOf(paths[0]);
    std::vector<std::string> bases;
    for (const std::string& path : paths) {
      const size_t slash = path.find_last_of('/');
      bases.push_back(slash == std::string::npos ? path : path.substr(slash + 1));
    }
    DIR* listing = opendir(directory.c_str());
    if (!listing) return;
    // Each file found with the index of the path it is a temporary of.
    std::vector<std::pair<size_t, std::string>> abandoned;
    while (const dirent* entry = readdir(listing)) {
      for (size_t k = 0; k < bases.size(); ++k) {
        uint32_t owner = 0;
        if (IsTemporaryNameOf(bases[k], entry->d_name, owner)) {
          if (LeftByEndedProcess(owner)) {
            abandoned.emplace_back(k, directory + "/" + entry->d_name);
          }
          break;
        }
      }
    }
    closedir(listing);
    for (const auto& [k, file] : abandoned) {
      struct stat info;
      if (lstat(file.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
      // A create killed between giving the new file its name and removing the temporary one
      // leaves a second name of the file itself, which this run may hold: that name goes as it
      // is.
      struct stat named;
      if (stat(paths[k].c_str(), &named) == 0 && info.st_dev == named.st_dev &&
          info.st_ino == named.st_ino) {
        if (unlink(file.c_str()) == 0) SyncDirectory(directory);
      } else {
        RemoveFile(file);
      }
    }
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

  // The monotonic clock, in milliseconds, wrapping at 32 bits as GetTickCount does.
  uint32_t Tick() override {
    const auto since = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<uint32_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
  }

  // sleep_for sleeps the rest of the wait again when a signal ends it early.
  void SleepMilliseconds(uint32_t ms) override {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  }

 private:
  // unlink() would remove a file that another opener holds; Windows refuses that, and so does
  // this: the name goes only while an exclusive lock shows that nobody holds the file.
  // True as well when nothing is there; removed tells whether a name went.
  static bool Unlink(const std::string& path, bool& removed) {
    removed = false;
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
      if (errno == ENOENT || errno == ENOTDIR) return true;
      NoteEnvError(CurrentSystemError());
      return false;
    }
    OpenError error = OpenError::None;
    std::unique_ptr<File> held = HoldPosixFile(fd, OpenMode::ReadWrite, error);
    if (!held) return false;
    if (unlink(path.c_str()) != 0) {
      NoteEnvError(CurrentSystemError());
      return false;
    }
    removed = true;
    return true;
  }
};

}  // namespace

Env& DefaultEnv() {
  static PosixEnv env;
  return env;
}

}  // namespace platform

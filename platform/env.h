// The operating-system services the store needs, behind one interface: opening and creating
// files with the store's share modes, and the millisecond tick from which record ids are made.
// DefaultEnv() is the real one for the platform being built; tests pass their own.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/file.h"

namespace platform {

class Env {
 public:
  virtual ~Env() = default;

  // Opens a file that exists, with the access and share mode of mode. Null on failure, with the
  // reason in error. Never creates, truncates or writes anything.
  virtual std::unique_ptr<File> OpenExisting(const std::string& path, OpenMode mode,
                                             OpenError& error) = 0;

  // Creates a file holding exactly the size bytes at contents, only when nothing exists at
  // path, and returns it open for reading and writing, held as a ReadWrite open is (every other
  // opener kept out). The file is written and flushed under a temporary name first and then
  // published under path in one step, so that a crash never leaves a partial file there; once
  // this returns, the file and its name are on disk. Never truncates or replaces an existing
  // file: then it fails with OpenError::Exists (or Busy/HeldHere/Other), leaving nothing behind.
  virtual std::unique_ptr<File> CreateNew(const std::string& path, const uint8_t* contents,
                                          uint32_t size, OpenError& error) = 0;

  // The contents of a file being created, asked for in order: the n bytes at offset go to data.
  // Returning false gives the create up.
  using ContentsFiller = std::function<bool(uint32_t offset, uint8_t* data, uint32_t n)>;
  // CreateNew for size bytes made piece by piece, so that a large file is never held in memory
  // whole. The default gathers the pieces and calls CreateNew; a filler that gives up fails the
  // create with OpenError::Other.
  virtual std::unique_ptr<File> CreateNewFilled(const std::string& path, uint32_t size,
                                                const ContentsFiller& fill, OpenError& error) {
    std::vector<uint8_t> contents(size);
    if (size > 0 && !fill(0, contents.data(), size)) {
      error = OpenError::Other;
      return nullptr;
    }
    return CreateNew(path, contents.data(), size, error);
  }

  // Removes the file at path, durably: once this returns true the removal survives a crash.
  // True as well when nothing exists at path. The caller has closed its own handles to it.
  virtual bool RemoveFile(const std::string& path) = 0;
  // RemoveFile without making the removal durable, for a file whose coming back after a crash
  // does no harm (a retired journal). The default is RemoveFile itself.
  virtual bool DiscardFile(const std::string& path) { return RemoveFile(path); }

  // Removes the temporary files that creates of each of paths (CreateNew, CreateNewFilled; the
  // paths all lie in one directory, which is read once) made in processes that have ended since:
  // a process killed between making one and publishing it leaves it behind, as large as the
  // file it was to become. Only a regular file whose name is exactly one of a path's temporary
  // names, whose process is known to be gone and which nobody holds, is removed; what cannot be
  // told or removed stays, unreported. Envs whose creates make no temporary file have nothing
  // to do.
  virtual void RemoveAbandonedTemporaries(const std::vector<std::string>& /*paths*/) {}

  // The path of the file that opened (a file this Env gave for path) really is: every symbolic
  // link on the way followed, so that what is kept beside the file (its journal, its temporary
  // files) is found through every name that leads to it. path itself where it cannot be had for
  // certain; envs without links keep path as it is.
  virtual std::string FinalPath(const std::string& path, File& /*opened*/) { return path; }

  // Milliseconds since some fixed moment, wrapping at 32 bits.
  virtual uint32_t Tick() = 0;

  // Waits about ms milliseconds (used between tries to open a store another process holds).
  virtual void SleepMilliseconds(uint32_t ms) = 0;

  // The system's reason for the failure of the calling thread's last OpenExisting, CreateNew,
  // CreateNewFilled or RemoveFile of this env, when it failed and the system gave one. An env
  // that cannot tell says nothing (the default).
  virtual SystemError LastError() const { return SystemError{}; }
  // The one wait this Env allows for files that another process holds: how many of budgetMs
  // milliseconds of it are left. The first call starts it; every later one counts from that same
  // start, so however many opens must wait, together they wait budgetMs at most. A process has
  // one DefaultEnv and so one wait per run; each test's own Env has a wait of its own. 0: the
  // wait is over.
  uint32_t WaitLeft(uint32_t budgetMs) {
    const uint32_t now = Tick();
    std::lock_guard<std::mutex> guard(waitMutex_);
    if (!waitStarted_) {
      waitStarted_ = true;
      waitStart_ = now;
    }
    // Elapsed time as the difference of two ticks stays right across the tick's wrap.
    const uint32_t elapsed = now - waitStart_;
    return elapsed >= budgetMs ? 0 : budgetMs - elapsed;
  }

 private:
  std::mutex waitMutex_;
  bool waitStarted_ = false;
  uint32_t waitStart_ = 0;
};

// The operating system's own implementation (Win32 or POSIX, chosen by the build).
Env& DefaultEnv();

}  // namespace platform

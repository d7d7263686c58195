// What the Envs whose files live in memory (MemoryEnv, OverlayEnv) keep alike: their files by
// path, each a State with its share modes (a member `shares`), opens that keep to the modes (a
// refused one is HeldHere: every open is of this one process), removal refused while anything
// holds the file, and a tick that only sleeping moves. One lock guards it all, and the files'
// own calls too.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/file.h"

namespace platform {

template <typename State>
class MemoryFileRegistry {
 public:
  // The File of an open of state in mode that the share modes let through; made under the lock.
  using Opener = std::function<std::unique_ptr<File>(const std::shared_ptr<State>&, OpenMode)>;
  using Files = std::map<std::string, std::shared_ptr<State>>;

  explicit MemoryFileRegistry(Opener open) : open_(std::move(open)) {}

  // The lock of the registry, which the files take for each of their calls.
  std::mutex& Lock() const { return mutex_; }
  // The files by path, for the caller that holds Lock().
  Files& HeldFiles() { return files_; }
  const Files& HeldFiles() const { return files_; }

  std::unique_ptr<File> OpenExisting(const std::string& path, OpenMode mode, OpenError& error) {
    std::lock_guard<std::mutex> guard(mutex_);
    auto found = files_.find(path);
    if (found == files_.end()) {
      error = OpenError::NotFound;
      return nullptr;
    }
    return Acquire(found->second, mode, error);
  }

  // Puts state at path and opens it for writing, in one step; Exists when a file is there.
  std::unique_ptr<File> Publish(const std::string& path, const std::shared_ptr<State>& state,
                                OpenError& error) {
    std::lock_guard<std::mutex> guard(mutex_);
    if (files_.count(path) != 0) {
      error = OpenError::Exists;
      return nullptr;
    }
    files_[path] = state;
    return Acquire(state, OpenMode::ReadWrite, error);
  }

  // True when nothing is at path (any more); false while an open holds the file.
  bool Remove(const std::string& path) {
    std::lock_guard<std::mutex> guard(mutex_);
    auto found = files_.find(path);
    if (found == files_.end()) return true;
    if (found->second->shares.Held()) return false;
    files_.erase(found);
    return true;
  }

  bool Exists(const std::string& path) const {
    std::lock_guard<std::mutex> guard(mutex_);
    return files_.count(path) != 0;
  }

  // Every path where a file exists, sorted.
  std::vector<std::string> Paths() const {
    std::lock_guard<std::mutex> guard(mutex_);
    std::vector<std::string> paths;
    for (const auto& file : files_) paths.push_back(file.first);
    return paths;
  }

  uint32_t Tick() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return tick_;
  }
  void Sleep(uint32_t ms) {
    std::lock_guard<std::mutex> guard(mutex_);
    tick_ += ms;
  }

 private:
  std::unique_ptr<File> Acquire(const std::shared_ptr<State>& state, OpenMode mode,
                                OpenError& error) {
    if (!state->shares.TryTake(mode)) {
      error = OpenError::HeldHere;
      return nullptr;
    }
    error = OpenError::None;
    return open_(state, mode);
  }

  const Opener open_;
  mutable std::mutex mutex_;
  Files files_;
  uint32_t tick_ = 0;
};

}  // namespace platform

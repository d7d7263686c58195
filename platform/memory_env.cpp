// The in-memory Env: the files' bytes and the share-mode bookkeeping of their opens.
#include "platform/memory_env.h"

#include <algorithm>
#include <cstring>

#include "platform/memory_share_modes.h"

namespace platform {

struct MemoryEnv::FileState {
  std::vector<uint8_t> data;
  MemoryShareModes shares;
};

class MemoryEnv::MemoryFile : public File {
 public:
  MemoryFile(MemoryEnv& env, std::shared_ptr<FileState> state, OpenMode mode)
      : env_(env), state_(std::move(state)), mode_(mode) {}

  ~MemoryFile() override {
    std::lock_guard<std::mutex> guard(env_.mutex_);
    state_->shares.Release(mode_);
  }

  // A read past the end still delivers the bytes that are there, as a real short read does.
  bool ReadAt(uint32_t offset, uint8_t* data, uint32_t count) override {
    std::lock_guard<std::mutex> guard(env_.mutex_);
    const std::vector<uint8_t>& bytes = state_->data;
    uint64_t available = offset < bytes.size() ? bytes.size() - offset : 0;
    uint64_t moved = std::min<uint64_t>(available, count);
    if (moved > 0) std::memcpy(data, bytes.data() + offset, moved);
    return moved == count;
  }

  bool WriteAt(uint32_t offset, const uint8_t* data, uint32_t count) override {
    std::lock_guard<std::mutex> guard(env_.mutex_);
    if (mode_ != OpenMode::ReadWrite) return false;
    if (uint64_t(offset) + count > 0xFFFFFFFFu) return false;
    if (count > 0) {
      std::vector<uint8_t>& bytes = state_->data;
      if (offset + count > bytes.size()) bytes.resize(offset + count);
      std::memcpy(bytes.data() + offset, data, count);
    }
    return true;
  }

  bool Flush() override { return mode_ == OpenMode::ReadWrite; }

  bool GetSize(uint32_t& size) override {
    std::lock_guard<std::mutex> guard(env_.mutex_);
    size = static_cast<uint32_t>(state_->data.size());
    return true;
  }

  bool SetEnd(uint32_t size) override {
    std::lock_guard<std::mutex> guard(env_.mutex_);
    if (mode_ != OpenMode::ReadWrite) return false;
    state_->data.resize(size);
    return true;
  }

 private:
  MemoryEnv& env_;
  std::shared_ptr<FileState> state_;
  OpenMode mode_;
};

MemoryEnv::MemoryEnv() = default;
MemoryEnv::~MemoryEnv() = default;

std::unique_ptr<File> MemoryEnv::Acquire(const std::shared_ptr<FileState>& state, OpenMode mode,
                                         OpenError& error) {
  if (!state->shares.TryTake(mode)) {
    error = OpenError::HeldHere;
    return nullptr;
  }
  error = OpenError::None;
  return std::unique_ptr<File>(new MemoryFile(*this, state, mode));
}

std::unique_ptr<File> MemoryEnv::OpenExisting(const std::string& path, OpenMode mode,
                                              OpenError& error) {
  std::lock_guard<std::mutex> guard(mutex_);
  auto found = files_.find(path);
  if (found == files_.end()) {
    error = OpenError::NotFound;
    return nullptr;
  }
  return Acquire(found->second, mode, error);
}

std::unique_ptr<File> MemoryEnv::CreateNew(const std::string& path, const uint8_t* contents,
                                           uint32_t size, OpenError& error) {
  std::lock_guard<std::mutex> guard(mutex_);
  if (files_.count(path) != 0) {
    error = OpenError::Exists;
    return nullptr;
  }
  auto state = std::make_shared<FileState>();
  if (size > 0) state->data.assign(contents, contents + size);
  files_[path] = state;
  return Acquire(state, OpenMode::ReadWrite, error);
}

bool MemoryEnv::RemoveFile(const std::string& path) {
  std::lock_guard<std::mutex> guard(mutex_);
  auto found = files_.find(path);
  if (found == files_.end()) return true;
  if (found->second->shares.Held()) return false;
  files_.erase(found);
  return true;
}

uint32_t MemoryEnv::Tick() {
  std::lock_guard<std::mutex> guard(mutex_);
  return tick_;
}

void MemoryEnv::SleepMilliseconds(uint32_t ms) {
  std::lock_guard<std::mutex> guard(mutex_);
  tick_ += ms;
}

std::vector<std::string> MemoryEnv::Paths() const {
  std::lock_guard<std::mutex> guard(mutex_);
  std::vector<std::string> paths;
  for (const auto& file : files_) paths.push_back(file.first);
  return paths;
}

bool MemoryEnv::Exists(const std::string& path) const {
  std::lock_guard<std::mutex> guard(mutex_);
  return files_.count(path) != 0;
}

std::vector<uint8_t> MemoryEnv::Contents(const std::string& path) const {
  std::lock_guard<std::mutex> guard(mutex_);
  auto found = files_.find(path);
  return found == files_.end() ? std::vector<uint8_t>() : found->second->data;
}

void MemoryEnv::SetContents(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::lock_guard<std::mutex> guard(mutex_);
  std::shared_ptr<FileState>& state = files_[path];
  if (!state) state = std::make_shared<FileState>();
  state->data = bytes;
}

void MemoryEnv::Remove(const std::string& path) {
  std::lock_guard<std::mutex> guard(mutex_);
  files_.erase(path);
}

}  // namespace platform

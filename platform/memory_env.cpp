// The in-memory Env: the files' bytes and the share-mode bookkeeping of their opens.
#include "platform/memory_env.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "platform/memory_share_modes.h"

namespace platform {

// Keeps whole files as byte vectors in memory and hands out File objects that work on them. An
// open goes through files_, which checks the share modes and then calls back to build a MemoryFile
// on the shared FileState. Every such file locks the registry's own mutex for its reads, writes
// and cuts, so these exclude each other across the whole env. Destroying a file gives its share
// mode back.
struct MemoryEnv::FileState {
  std::vector<uint8_t> data;
  MemoryShareModes shares;
};

class MemoryEnv::MemoryFile : public File {
 public:
  MemoryFile(std::mutex& lock, std::shared_ptr<FileState> state, OpenMode mode)
      : lock_(lock), state_(std::move(state)), mode_(mode) {}

  ~MemoryFile() override {
    std::lock_guard<std::mutex> guard(lock_);
    state_->shares.Release(mode_);
  }

  // A read past the end still delivers the bytes that are there, as a real short read does.
  bool ReadAt(uint32_t offset, uint8_t* data, uint32_t count) override {
    std::lock_guard<std::mutex> guard(lock_);
    const std::vector<uint8_t>& bytes = state_->data;
    // An offset at or past the end gives 0 here instead of letting the unsigned subtraction wrap.
    uint64_t available = offset < bytes.size() ? bytes.size() - offset : 0;
    uint64_t moved = std::min<uint64_t>(available, count);
    if (moved > 0) std::memcpy(data, bytes.data() + offset, moved);
    return moved == count;
  }

  bool WriteAt(uint32_t offset, const uint8_t* data, uint32_t count) override {
    std::lock_guard<std::mutex> guard(lock_);
    if (mode_ != OpenMode::ReadWrite) return false;
    // Keeps the 32-bit sums below from wrapping: 0xFFFFFFF0 + 0x0F still passes, 0xFFFFFFF0 + 0x10
    // is refused.
    if (uint64_t(offset) + count > 0xFFFFFFFFu) return false;
    if (count > 0) {
      std::vector<uint8_t>& bytes = state_->data;
      // A gap before offset fills with zeros: 4 bytes written at 20 into a 10-byte file make it 24
      // long, with 10 to 19 zero.
      if (offset + count > bytes.size()) bytes.resize(offset + count);
      std::memcpy(bytes.data() + offset, data, count);
    }
    return true;
  }

  bool Flush() override { return mode_ == OpenMode::ReadWrite; }

  bool GetSize(uint32_t& size) override {
    std::lock_guard<std::mutex> guard(lock_);
    size = static_cast<uint32_t>(state_->data.size());
    return true;
  }

  bool SetEnd(uint32_t size) override {
    std::lock_guard<std::mutex> guard(lock_);
    if (mode_ != OpenMode::ReadWrite) return false;
    state_->data.resize(size);
    return true;
  }

 private:
  std::mutex& lock_;
  std::shared_ptr<FileState> state_;
  OpenMode mode_;
};

// The registry runs this callback with its mutex already held, so the MemoryFile constructor must
// only store the lock, not take it.
MemoryEnv::MemoryEnv()
    : files_([this](const std::shared_ptr<FileState>& state, OpenMode mode) {
        return std::unique_ptr<File>(new MemoryFile(files_.Lock(), state, mode));
      }) {}
MemoryEnv::~MemoryEnv() = default;

std::unique_ptr<File> MemoryEnv::OpenExisting(const std::string& path, OpenMode mode,
                                              OpenError& error) {
  return files_.OpenExisting(path, mode, error);
}

std::unique_ptr<File> MemoryEnv::CreateNew(const std::string& path, const uint8_t* contents,
                                           uint32_t size, OpenError& error) {
  auto state = std::make_shared<FileState>();
  if (size > 0) state->data.assign(contents, contents + size);
  return files_.Publish(path, state, error);
}

bool MemoryEnv::RemoveFile(const std::string& path) { return files_.Remove(path); }

uint32_t MemoryEnv::Tick() { return files_.Tick(); }

void MemoryEnv::SleepMilliseconds(uint32_t ms) { files_.Sleep(ms); }

std::vector<std::string> MemoryEnv::Paths() const { return files_.Paths(); }

bool MemoryEnv::Exists(const std::string& path) const { return files_.Exists(path); }

std::vector<uint8_t> MemoryEnv::Contents(const std::string& path) const {
  // The mutex is not recursive, so the map is searched directly; files_.Exists would lock it
  // again.
  std::lock_guard<std::mutex> guard(files_.Lock());
  auto found = files_.HeldFiles().find(path);
  return found == files_.HeldFiles().end() ? std::vector<uint8_t>() : found->second->data;
}

void MemoryEnv::SetContents(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::lock_guard<std::mutex> guard(files_.Lock());
  // A new path gets a null entry here, filled on the next line; an existing state is kept, along
  // with its share modes.
  std::shared_ptr<FileState>& state = files_.HeldFiles()[path];
  if (!state) state = std::make_shared<FileState>();
  state->data = bytes;
}

// Unlike RemoveFile, this does not ask the share modes. A file created later at path gets a fresh
// state, which handles to the old one do not block.
void MemoryEnv::Remove(const std::string& path) {
  std::lock_guard<std::mutex> guard(files_.Lock());
  files_.HeldFiles().erase(path);
}

}  // namespace platform

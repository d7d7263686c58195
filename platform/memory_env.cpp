// The in-memory Env for tests: share-mode bookkeeping, fault injection and the durable image.
#include "platform/memory_env.h"

#include <algorithm>
#include <cstring>

namespace platform {

struct MemoryEnv::FileState {
  std::vector<uint8_t> data;
  std::vector<uint8_t> durable;
  std::vector<PendingOp> pending;
  int readers = 0;      // ReadOnly handles open now
  bool writer = false;  // a ReadWrite (or created) handle is open now
};

class MemoryEnv::MemoryFile : public File {
 public:
  MemoryFile(MemoryEnv& env, std::shared_ptr<FileState> state, OpenMode mode)
      : env_(env), state_(std::move(state)), mode_(mode) {}

  ~MemoryFile() override {
    std::lock_guard<std::mutex> guard(env_.mutex_);
    if (mode_ == OpenMode::ReadWrite) {
      state_->writer = false;
    } else {
      --state_->readers;
    }
  }

  bool ReadAt(uint32_t offset, uint8_t* data, uint32_t count) override {
    std::lock_guard<std::mutex> guard(env_.mutex_);
    ++env_.counters_.reads;
    FaultResult fault = env_.NextCall(Op::Read);
    if (fault == FaultResult::Fail) return false;
    const std::vector<uint8_t>& bytes = state_->data;
    uint64_t available = offset < bytes.size() ? bytes.size() - offset : 0;
    uint64_t moved = std::min<uint64_t>(available, count);
    if (fault == FaultResult::Short) moved = std::min<uint64_t>(moved, count / 2);
    if (moved > 0) std::memcpy(data, bytes.data() + offset, moved);
    env_.counters_.bytesRead += moved;
    return fault == FaultResult::None && moved == count;
  }

  bool WriteAt(uint32_t offset, const uint8_t* data, uint32_t count) override {
    std::lock_guard<std::mutex> guard(env_.mutex_);
    ++env_.counters_.writes;
    FaultResult fault = env_.NextCall(Op::Write);
    if (fault == FaultResult::Fail || mode_ != OpenMode::ReadWrite) return false;
    if (uint64_t(offset) + count > 0xFFFFFFFFu) return false;
    uint32_t moved = fault == FaultResult::Short ? count / 2 : count;
    if (moved > 0) {
      std::vector<uint8_t>& bytes = state_->data;
      if (offset + moved > bytes.size()) bytes.resize(offset + moved);
      std::memcpy(bytes.data() + offset, data, moved);
      PendingOp op;
      op.offset = offset;
      op.bytes.assign(data, data + moved);
      state_->pending.push_back(std::move(op));
      env_.counters_.bytesWritten += moved;
    }
    return fault == FaultResult::None;
  }

  bool Flush() override {
    std::lock_guard<std::mutex> guard(env_.mutex_);
    ++env_.counters_.flushes;
    if (env_.NextCall(Op::Flush) != FaultResult::None || mode_ != OpenMode::ReadWrite) {
      return false;
    }
    state_->durable = state_->data;
    state_->pending.clear();
    ++env_.flushCount_;
    return true;
  }

  bool GetSize(uint32_t& size) override {
    std::lock_guard<std::mutex> guard(env_.mutex_);
    if (env_.NextCall(Op::GetSize) != FaultResult::None) return false;
    size = static_cast<uint32_t>(state_->data.size());
    return true;
  }

  bool SetEnd(uint32_t size) override {
    std::lock_guard<std::mutex> guard(env_.mutex_);
    ++env_.counters_.setEnds;
    if (env_.NextCall(Op::SetEnd) != FaultResult::None || mode_ != OpenMode::ReadWrite) {
      return false;
    }
    state_->data.resize(size);
    PendingOp op;
    op.isSetEnd = true;
    op.newSize = size;
    state_->pending.push_back(std::move(op));
    return true;
  }

 private:
  MemoryEnv& env_;
  std::shared_ptr<FileState> state_;
  OpenMode mode_;
};

MemoryEnv::MemoryEnv() = default;
MemoryEnv::~MemoryEnv() = default;

MemoryEnv::FaultResult MemoryEnv::NextCall(Op op) {
  int index = static_cast<int>(op);
  uint64_t call = ++calls_[index];
  std::vector<Fault>& armed = faults_[index];
  for (size_t i = 0; i < armed.size(); ++i) {
    if (armed[i].atCall == call) {
      bool shortTransfer = armed[i].shortTransfer;
      armed.erase(armed.begin() + static_cast<std::ptrdiff_t>(i));
      return shortTransfer ? FaultResult::Short : FaultResult::Fail;
    }
  }
  return FaultResult::None;
}

std::unique_ptr<File> MemoryEnv::Acquire(const std::shared_ptr<FileState>& state, OpenMode mode,
                                         OpenError& error) {
  bool conflict = mode == OpenMode::ReadWrite ? (state->writer || state->readers > 0)
                                              : state->writer;
  if (conflict) {
    error = OpenError::Busy;
    return nullptr;
  }
  if (mode == OpenMode::ReadWrite) {
    state->writer = true;
  } else {
    ++state->readers;
  }
  error = OpenError::None;
  return std::unique_ptr<File>(new MemoryFile(*this, state, mode));
}

std::unique_ptr<File> MemoryEnv::OpenExisting(const std::string& path, OpenMode mode,
                                              OpenError& error) {
  std::lock_guard<std::mutex> guard(mutex_);
  ++counters_.opens;
  if (NextCall(Op::Open) != FaultResult::None) {
    error = OpenError::Other;
    return nullptr;
  }
  auto found = files_.find(path);
  if (found == files_.end()) {
    error = OpenError::NotFound;
    return nullptr;
  }
  return Acquire(found->second, mode, error);
}

std::unique_ptr<File> MemoryEnv::CreateNew(const std::string& path, OpenError& error) {
  std::lock_guard<std::mutex> guard(mutex_);
  ++counters_.creates;
  if (NextCall(Op::Create) != FaultResult::None) {
    error = OpenError::Other;
    return nullptr;
  }
  if (files_.count(path) != 0) {
    error = OpenError::Exists;
    return nullptr;
  }
  auto state = std::make_shared<FileState>();
  files_[path] = state;
  return Acquire(state, OpenMode::ReadWrite, error);
}

uint32_t MemoryEnv::Tick() {
  std::lock_guard<std::mutex> guard(mutex_);
  return tick_;
}

void MemoryEnv::FailNth(Op op, uint64_t n, bool shortTransfer) {
  std::lock_guard<std::mutex> guard(mutex_);
  int index = static_cast<int>(op);
  faults_[index].push_back(Fault{calls_[index] + n, shortTransfer});
}

void MemoryEnv::ClearFaults() {
  std::lock_guard<std::mutex> guard(mutex_);
  for (std::vector<Fault>& armed : faults_) armed.clear();
}

MemoryEnv::Counters MemoryEnv::counters() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return counters_;
}

void MemoryEnv::ResetCounters() {
  std::lock_guard<std::mutex> guard(mutex_);
  counters_ = Counters();
}

void MemoryEnv::SetTick(uint32_t tick) {
  std::lock_guard<std::mutex> guard(mutex_);
  tick_ = tick;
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
  state->durable = bytes;
  state->pending.clear();
}

void MemoryEnv::Remove(const std::string& path) {
  std::lock_guard<std::mutex> guard(mutex_);
  files_.erase(path);
}

std::vector<uint8_t> MemoryEnv::DurableContents(const std::string& path) const {
  std::lock_guard<std::mutex> guard(mutex_);
  auto found = files_.find(path);
  return found == files_.end() ? std::vector<uint8_t>() : found->second->durable;
}

std::vector<MemoryEnv::PendingOp> MemoryEnv::PendingOps(const std::string& path) const {
  std::lock_guard<std::mutex> guard(mutex_);
  auto found = files_.find(path);
  return found == files_.end() ? std::vector<PendingOp>() : found->second->pending;
}

uint64_t MemoryEnv::FlushCount() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return flushCount_;
}

}  // namespace platform

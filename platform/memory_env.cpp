// The in-memory Env for tests: share-mode bookkeeping, fault injection, the durable image and
// the crash after a number of changes.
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
    if (env_.crashed_) return false;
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
    if (env_.crashed_) return false;
    env_.CountChange();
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
    if (env_.crashed_) return false;
    env_.CountChange();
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
    if (env_.crashed_ || env_.NextCall(Op::GetSize) != FaultResult::None) return false;
    size = static_cast<uint32_t>(state_->data.size());
    return true;
  }

  bool SetEnd(uint32_t size) override {
    std::lock_guard<std::mutex> guard(env_.mutex_);
    if (env_.crashed_) return false;
    env_.CountChange();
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

void MemoryEnv::CountChange() {
  if (crashArmed_ && --changesBeforeCrash_ == 0) {
    crashArmed_ = false;
    crashed_ = true;
  }
}

bool MemoryEnv::HeldElsewhere(const std::string& path) const {
  return heldElsewhere_.count(path) != 0;
}

std::unique_ptr<File> MemoryEnv::Acquire(const std::shared_ptr<FileState>& state, OpenMode mode,
                                         bool heldElsewhere, OpenError& error) {
  // This env's own holders come first, as a real Env finds that it holds the file itself.
  bool conflict = mode == OpenMode::ReadWrite ? (state->writer || state->readers > 0)
                                              : state->writer;
  if (conflict || heldElsewhere) {
    error = conflict ? OpenError::HeldHere : OpenError::Busy;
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
  if (crashed_) {
    error = OpenError::Other;
    return nullptr;
  }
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
  return Acquire(found->second, mode, HeldElsewhere(path), error);
}

std::unique_ptr<File> MemoryEnv::CreateNew(const std::string& path, const uint8_t* contents,
                                           uint32_t size, OpenError& error) {
  std::lock_guard<std::mutex> guard(mutex_);
  if (crashed_) {
    error = OpenError::Other;
    return nullptr;
  }
  CountChange();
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
  if (size > 0) state->data.assign(contents, contents + size);
  state->durable = state->data;
  files_[path] = state;
  return Acquire(state, OpenMode::ReadWrite, false, error);
}

bool MemoryEnv::RemoveFile(const std::string& path) {
  std::lock_guard<std::mutex> guard(mutex_);
  if (crashed_) return false;
  CountChange();
  ++counters_.removes;
  if (NextCall(Op::Remove) != FaultResult::None) return false;
  auto found = files_.find(path);
  if (found == files_.end()) return true;
  const FileState& state = *found->second;
  if (state.writer || state.readers > 0 || HeldElsewhere(path)) return false;
  files_.erase(found);
  return true;
}

uint32_t MemoryEnv::Tick() {
  std::lock_guard<std::mutex> guard(mutex_);
  return tick_;
}

void MemoryEnv::SleepMilliseconds(uint32_t ms) {
  std::lock_guard<std::mutex> guard(mutex_);
  ++counters_.sleeps;
  tick_ += ms;
  for (auto held = heldElsewhere_.begin(); held != heldElsewhere_.end();) {
    if (held->second != 0 && --held->second == 0) {
      held = heldElsewhere_.erase(held);
    } else {
      ++held;
    }
  }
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

void MemoryEnv::HoldElsewhere(const std::string& path, bool held) {
  std::lock_guard<std::mutex> guard(mutex_);
  if (held) {
    heldElsewhere_[path] = 0;
  } else {
    heldElsewhere_.erase(path);
  }
}

void MemoryEnv::ReleaseElsewhereAfterSleeps(const std::string& path, uint64_t sleeps) {
  std::lock_guard<std::mutex> guard(mutex_);
  if (sleeps == 0) {
    heldElsewhere_.erase(path);
  } else {
    heldElsewhere_[path] = sleeps;
  }
}

void MemoryEnv::CrashAfter(uint64_t n) {
  std::lock_guard<std::mutex> guard(mutex_);
  crashArmed_ = n > 0;
  changesBeforeCrash_ = n;
  if (n == 0) crashed_ = true;
}

bool MemoryEnv::Crashed() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return crashed_;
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

// FaultyEnv: fault injection, counters, the durable image and the crash after a number of
// changes, around the files of a MemoryEnv.
#include "tests/support/faulty_env.h"

#include <algorithm>
#include <cstring>

namespace support {

using platform::File;
using platform::OpenError;
using platform::OpenMode;

// Every operation on an open file runs under the env's mutex and in one order: clear the last
// error, refuse if the env has crashed, count the call, ask NextCall for an armed fault, and only
// then touch the in-memory file. Successful writes and size changes are also logged as pending in
// a History kept per path, and a flush replays that log onto the durable image. The env's own
// open, create and remove follow the same order and share the same call numbers, crash countdown
// and histories.
class FaultyEnv::FaultyFile : public File {
 public:
  FaultyFile(FaultyEnv& env, std::unique_ptr<File> file, std::shared_ptr<History> history,
             OpenMode mode)
      : env_(env), file_(std::move(file)), history_(std::move(history)), mode_(mode) {}

  bool ReadAt(uint32_t offset, uint8_t* data, uint32_t count) override {
    std::lock_guard<std::mutex> guard(env_.mutex_);
    lastError_ = platform::SystemError{};
    if (env_.crashed_) return false;
    ++env_.counters_.reads;
    FaultResult fault = env_.NextCall(Op::Read);
    if (fault != FaultResult::None) lastError_ = kInjectedError;
    if (fault == FaultResult::Fail) return false;
    uint32_t size = 0;
    file_->GetSize(size);
    // Guards the unsigned subtraction: with 10 bytes in the file, an offset of 12 gives 0 rather
    // than a huge count.
    uint64_t available = offset < size ? size - offset : 0;
    uint64_t moved = std::min<uint64_t>(available, count);
    // A short read delivers at most half the request and still reports failure. Asking for 10
    // bytes where 8 remain moves 5; asking for 1 moves none.
    if (fault == FaultResult::Short) {
      moved = std::min<uint64_t>(moved, count / 2);
      if (moved > 0) file_->ReadAt(offset, data, static_cast<uint32_t>(moved));
      env_.counters_.bytesRead += moved;
      return false;
    }
    const bool read = file_->ReadAt(offset, data, count);
    // Counts only bytes that lie inside the file, so a request for 10 with 4 left adds 4, whatever
    // the read returned.
    env_.counters_.bytesRead += moved;
    return read;
  }

  bool WriteAt(uint32_t offset, const uint8_t* data, uint32_t count) override {
    std::lock_guard<std::mutex> guard(env_.mutex_);
    lastError_ = platform::SystemError{};
    if (env_.crashed_) return false;
    env_.CountChange();
    ++env_.counters_.writes;
    FaultResult fault = env_.NextCall(Op::Write);
    if (fault != FaultResult::None) lastError_ = kInjectedError;
    // Tested after the counting, so a write through a read-only handle still uses up a call number
    // and a step of the crash countdown.
    if (fault == FaultResult::Fail || mode_ != OpenMode::ReadWrite) return false;
    // Checked on the whole count, so that a short transfer of a write that could never be whole
    // changes nothing either.
    if (uint64_t(offset) + count > 0xFFFFFFFFu) return false;
    // A short write of 9 bytes puts 4 in the file and logs those 4 as pending, yet the call
    // returns false below: the caller sees a failure although the file has changed.
    uint32_t moved = fault == FaultResult::Short ? count / 2 : count;
    if (moved > 0) {
      if (!file_->WriteAt(offset, data, moved)) return false;
      PendingOp op;
      op.offset = offset;
      op.bytes.assign(data, data + moved);
      history_->pending.push_back(std::move(op));
      env_.counters_.bytesWritten += moved;
    }
    return fault == FaultResult::None;
  }

  bool Flush() override {
    std::lock_guard<std::mutex> guard(env_.mutex_);
    lastError_ = platform::SystemError{};
    if (env_.crashed_) return false;
    env_.CountChange();
    ++env_.counters_.flushes;
    // A flush has no half-done form, so a Short fault counts as a plain failure. The pending list
    // stays as it was, and the next successful flush carries those changes too.
    if (env_.NextCall(Op::Flush) != FaultResult::None) return Injected();
    if (mode_ != OpenMode::ReadWrite) return false;
    if (!file_->Flush()) return false;
    // The pending changes are every change since the last flush, so they carry the durable
    // image to the file's bytes as they stand now.
    std::vector<uint8_t>& durable = history_->durable;
    // Replayed in the order they were made, since a size change between two writes can cut off the
    // first one's bytes.
    for (const PendingOp& op : history_->pending) {
      if (op.isSetEnd) {
        durable.resize(op.newSize);
        continue;
      }
      const size_t end = op.offset + op.bytes.size();
      // Growing fills the gap with zeros: 2 bytes written at 10 over a 4-byte image give 12 bytes,
      // with 4 to 9 zero.
      if (end > durable.size()) durable.resize(end);
      std::memcpy(durable.data() + op.offset, op.bytes.data(), op.bytes.size());
    }
    history_->pending.clear();
    ++env_.flushCount_;
    return true;
  }

  bool GetSize(uint32_t& size) override {
    std::lock_guard<std::mutex> guard(env_.mutex_);
    lastError_ = platform::SystemError{};
    if (env_.crashed_) return false;
    if (env_.NextCall(Op::GetSize) != FaultResult::None) return Injected();
    return file_->GetSize(size);
  }

  bool SetEnd(uint32_t size) override {
    std::lock_guard<std::mutex> guard(env_.mutex_);
    lastError_ = platform::SystemError{};
    if (env_.crashed_) return false;
    env_.CountChange();
    ++env_.counters_.setEnds;
    if (env_.NextCall(Op::SetEnd) != FaultResult::None) return Injected();
    if (mode_ != OpenMode::ReadWrite) return false;
    if (!file_->SetEnd(size)) return false;
    PendingOp op;
    op.isSetEnd = true;
    op.newSize = size;
    history_->pending.push_back(std::move(op));
    return true;
  }

  platform::SystemError LastError() const override { return lastError_; }

 private:
  // An injected fault fails the call with the injected reason.
  bool Injected() {
    lastError_ = kInjectedError;
    return false;
  }

  FaultyEnv& env_;
  std::unique_ptr<File> file_;
  std::shared_ptr<History> history_;
  OpenMode mode_;
  platform::SystemError lastError_;
};

FaultyEnv::FaultyEnv() = default;
FaultyEnv::~FaultyEnv() = default;

// Numbers the calls of each operation from 1 and consumes the fault armed for this number, so a
// fault strikes once. Takes no lock itself: the caller already holds the mutex, which can't be
// locked twice.
FaultyEnv::FaultResult FaultyEnv::NextCall(Op op) {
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

// Called before the change is carried out, and the caller doesn't look at crashed_ again, so the
// change that brings the countdown to 0 still goes through and the calls after it fail. Changes
// that then fail are counted as well.
void FaultyEnv::CountChange() {
  if (crashArmed_ && --changesBeforeCrash_ == 0) {
    crashArmed_ = false;
    crashed_ = true;
  }
}

bool FaultyEnv::HeldElsewhere(const std::string& path) const {
  return heldElsewhere_.count(path) != 0;
}

// Creates the history on first use, so the pointer is never null. Handles opened on the same path
// share it, and a flush through one makes the others' writes durable.
std::shared_ptr<FaultyEnv::History>& FaultyEnv::HistoryOf(const std::string& path) {
  std::shared_ptr<History>& history = histories_[path];
  if (!history) history = std::make_shared<History>();
  return history;
}

std::unique_ptr<File> FaultyEnv::OpenExisting(const std::string& path, OpenMode mode,
                                              OpenError& error) {
  std::lock_guard<std::mutex> guard(mutex_);
  lastError_ = platform::SystemError{};
  if (crashed_) {
    error = OpenError::Other;
    return nullptr;
  }
  ++counters_.opens;
  if (NextCall(Op::Open) != FaultResult::None) {
    lastError_ = kInjectedError;
    error = OpenError::Other;
    return nullptr;
  }
  // A missing file, then this env's own holders come first, as a real Env finds that it holds
  // the file itself before it meets another process's hold.
  std::unique_ptr<File> file = files_.OpenExisting(path, mode, error);
  if (!file) return nullptr;
  // The file is already open here; returning drops it, which closes it again.
  if (HeldElsewhere(path)) {
    error = OpenError::Busy;
    return nullptr;
  }
  return std::unique_ptr<File>(new FaultyFile(*this, std::move(file), HistoryOf(path), mode));
}

std::unique_ptr<File> FaultyEnv::CreateNew(const std::string& path, const uint8_t* contents,
                                           uint32_t size, OpenError& error) {
  std::lock_guard<std::mutex> guard(mutex_);
  lastError_ = platform::SystemError{};
  if (crashed_) {
    error = OpenError::Other;
    return nullptr;
  }
  CountChange();
  ++counters_.creates;
  if (NextCall(Op::Create) != FaultResult::None) {
    lastError_ = kInjectedError;
    error = OpenError::Other;
    return nullptr;
  }
  std::unique_ptr<File> file = files_.CreateNew(path, contents, size, error);
  if (!file) return nullptr;
  // A new file starts with its contents durable and nothing pending. The fresh History replaces
  // the path's old entry, so a handle still holding the old one can't alter this file's record.
  auto history = std::make_shared<History>();
  if (size > 0) history->durable.assign(contents, contents + size);
  histories_[path] = history;
  return std::unique_ptr<File>(
      new FaultyFile(*this, std::move(file), history, OpenMode::ReadWrite));
}

bool FaultyEnv::RemoveFile(const std::string& path) {
  std::lock_guard<std::mutex> guard(mutex_);
  lastError_ = platform::SystemError{};
  if (crashed_) return false;
  CountChange();
  ++counters_.removes;
  if (NextCall(Op::Remove) != FaultResult::None) {
    lastError_ = kInjectedError;
    return false;
  }
  // Removing a missing file succeeds, but only after it has been counted and has had its chance to
  // meet a fault.
  if (!files_.Exists(path)) return true;
  if (HeldElsewhere(path) || !files_.RemoveFile(path)) return false;
  histories_.erase(path);
  return true;
}

platform::SystemError FaultyEnv::LastError() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return lastError_;
}

uint32_t FaultyEnv::Tick() {
  std::lock_guard<std::mutex> guard(mutex_);
  return tick_;
}

// Doesn't wait: it moves the tick forward and counts down the timed holds. A hold set for 2 sleeps
// goes to 1, then is erased at the second; a count of 0 marks a hold without a time limit.
void FaultyEnv::SleepMilliseconds(uint32_t ms) {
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

// n counts from now: after 3 calls, n = 1 arms call 4. With n = 0 the number has already passed
// and the fault never strikes.
void FaultyEnv::FailNth(Op op, uint64_t n, bool shortTransfer) {
  std::lock_guard<std::mutex> guard(mutex_);
  int index = static_cast<int>(op);
  faults_[index].push_back(Fault{calls_[index] + n, shortTransfer});
}

void FaultyEnv::ClearFaults() {
  std::lock_guard<std::mutex> guard(mutex_);
  for (std::vector<Fault>& armed : faults_) armed.clear();
}

FaultyEnv::Counters FaultyEnv::counters() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return counters_;
}

// Leaves the call numbers alone, so armed faults still strike at the calls they were set for; the
// flush count and crash countdown go on too.
void FaultyEnv::ResetCounters() {
  std::lock_guard<std::mutex> guard(mutex_);
  counters_ = Counters();
}

void FaultyEnv::SetTick(uint32_t tick) {
  std::lock_guard<std::mutex> guard(mutex_);
  tick_ = tick;
}

void FaultyEnv::HoldElsewhere(const std::string& path, bool held) {
  std::lock_guard<std::mutex> guard(mutex_);
  if (held) {
    heldElsewhere_[path] = 0;
  } else {
    heldElsewhere_.erase(path);
  }
}

void FaultyEnv::ReleaseElsewhereAfterSleeps(const std::string& path, uint64_t sleeps) {
  std::lock_guard<std::mutex> guard(mutex_);
  if (sleeps == 0) {
    heldElsewhere_.erase(path);
  } else {
    heldElsewhere_[path] = sleeps;
  }
}

// With n = 2 the second change from now is the last to be carried out; with n = 0 the env is
// crashed at once. A later call arms a new countdown but doesn't revive a crashed env.
void FaultyEnv::CrashAfter(uint64_t n) {
  std::lock_guard<std::mutex> guard(mutex_);
  crashArmed_ = n > 0;
  changesBeforeCrash_ = n;
  if (n == 0) crashed_ = true;
}

bool FaultyEnv::Crashed() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return crashed_;
}

std::vector<std::string> FaultyEnv::Paths() const { return files_.Paths(); }

bool FaultyEnv::Exists(const std::string& path) const { return files_.Exists(path); }

std::vector<uint8_t> FaultyEnv::Contents(const std::string& path) const {
  return files_.Contents(path);
}

// Sets the live and the durable bytes together, without faults, counters or the crash countdown.
// The history is changed in place, so handles already open keep sharing it.
void FaultyEnv::SetContents(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::lock_guard<std::mutex> guard(mutex_);
  files_.SetContents(path, bytes);
  std::shared_ptr<History>& history = HistoryOf(path);
  history->durable = bytes;
  history->pending.clear();
}

// Unlike RemoveFile, ignores holds, faults and a crash, and counts nothing.
void FaultyEnv::Remove(const std::string& path) {
  std::lock_guard<std::mutex> guard(mutex_);
  files_.Remove(path);
  histories_.erase(path);
}

// Leaves out unflushed changes, which Contents shows. An unknown path gives an empty vector, just
// as an empty file does.
std::vector<uint8_t> FaultyEnv::DurableContents(const std::string& path) const {
  std::lock_guard<std::mutex> guard(mutex_);
  auto found = histories_.find(path);
  return found == histories_.end() ? std::vector<uint8_t>() : found->second->durable;
}

// A copy, oldest change first, of what the next successful flush would make durable.
std::vector<FaultyEnv::PendingOp> FaultyEnv::PendingOps(const std::string& path) const {
  std::lock_guard<std::mutex> guard(mutex_);
  auto found = histories_.find(path);
  return found == histories_.end() ? std::vector<PendingOp>() : found->second->pending;
}

uint64_t FaultyEnv::FlushCount() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return flushCount_;
}

}  // namespace support

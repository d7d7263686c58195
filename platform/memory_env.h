// An in-memory Env for tests: files live in a map by path, opens keep the same share-mode rules
// as the real platforms, and any call can be told to fail. Each file also keeps the image it had
// at its last successful flush and the writes since then, so that a test can play a crash.
// Not part of the product; the env must outlive every file it has handed out.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/env.h"

namespace platform {

class MemoryEnv : public Env {
 public:
  // The calls that FailNth can make fail. Open is OpenExisting, Create is CreateNew.
  enum class Op { Read, Write, Flush, SetEnd, GetSize, Open, Create };

  // Calls made (failed ones included) and bytes really moved, since construction or the last
  // ResetCounters.
  struct Counters {
    uint64_t reads = 0;
    uint64_t writes = 0;
    uint64_t flushes = 0;
    uint64_t setEnds = 0;
    uint64_t bytesRead = 0;
    uint64_t bytesWritten = 0;
    uint64_t opens = 0;
    uint64_t creates = 0;
  };

  // One change made to a file since its last successful flush: a write of bytes at offset, or
  // (isSetEnd) a new end of file at newSize.
  struct PendingOp {
    bool isSetEnd = false;
    uint32_t offset = 0;
    std::vector<uint8_t> bytes;
    uint32_t newSize = 0;
  };

  MemoryEnv();
  ~MemoryEnv() override;
  MemoryEnv(const MemoryEnv&) = delete;
  MemoryEnv& operator=(const MemoryEnv&) = delete;

  std::unique_ptr<File> OpenExisting(const std::string& path, OpenMode mode,
                                     OpenError& error) override;
  std::unique_ptr<File> CreateNew(const std::string& path, OpenError& error) override;
  uint32_t Tick() override;

  // Makes the n-th call of op from now on (1-based) fail. An open or create that fails this way
  // reports OpenError::Other. With shortTransfer, a failing Read or Write still moves the first
  // half of its bytes (rounded down) before it reports failure; a short write really changes the
  // file. Several faults may be armed at once.
  void FailNth(Op op, uint64_t n, bool shortTransfer = false);
  // Disarms every fault that has not fired yet.
  void ClearFaults();

  Counters counters() const;
  void ResetCounters();

  // The value Tick returns from now on (0 until set).
  void SetTick(uint32_t tick);

  bool Exists(const std::string& path) const;
  // The file's current bytes; empty when it does not exist.
  std::vector<uint8_t> Contents(const std::string& path) const;
  // Creates or replaces the file with bytes, as if they had been flushed long ago: the durable
  // image becomes bytes too and nothing is pending. Open handles see the new bytes.
  void SetContents(const std::string& path, const std::vector<uint8_t>& bytes);
  // Removes the path. Handles still open keep working on the detached file.
  void Remove(const std::string& path);

  // The file as it stood at its last successful flush (or SetContents); empty for a file that
  // was created and never flushed, or does not exist.
  std::vector<uint8_t> DurableContents(const std::string& path) const;
  // The writes and set-ends since that flush, oldest first.
  std::vector<PendingOp> PendingOps(const std::string& path) const;
  // Successful flushes of every file since construction.
  uint64_t FlushCount() const;

 private:
  class MemoryFile;
  struct FileState;
  struct Fault {
    uint64_t atCall;
    bool shortTransfer;
  };
  enum class FaultResult { None, Fail, Short };

  static constexpr int kOpCount = 7;

  // Counts one call of op and says whether an armed fault fires on it. Caller holds mutex_.
  FaultResult NextCall(Op op);
  std::unique_ptr<File> Acquire(const std::shared_ptr<FileState>& state, OpenMode mode,
                                OpenError& error);

  mutable std::mutex mutex_;
  std::map<std::string, std::shared_ptr<FileState>> files_;
  uint64_t calls_[kOpCount] = {};
  std::vector<Fault> faults_[kOpCount];
  Counters counters_;
  uint64_t flushCount_ = 0;
  uint32_t tick_ = 0;
};

}  // namespace platform

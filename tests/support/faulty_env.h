// FaultyEnv, the Env the tests and the fuzzers run the store on: a MemoryEnv (files in a map,
// the real share-mode rules) with what only tests need around it. Any call can be told to fail;
// each file keeps the image it had at its last successful flush and the writes since then, so
// that a test can play a crash; the env can be told to "die" after a number of changes, and to
// pretend that another process holds a file. The env must outlive every file it has handed out.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/env.h"
#include "platform/memory_env.h"

namespace support {

class FaultyEnv : public platform::Env {
 public:
  // The calls that FailNth can make fail. Open is OpenExisting, Create is CreateNew, Remove is
  // RemoveFile.
  enum class Op { Read, Write, Flush, SetEnd, GetSize, Open, Create, Remove };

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
    uint64_t removes = 0;
    uint64_t sleeps = 0;
  };

  // One change made to a file since its last successful flush: a write of bytes at offset, or
  // (isSetEnd) a new end of file at newSize.
  struct PendingOp {
    bool isSetEnd = false;
    uint32_t offset = 0;
    std::vector<uint8_t> bytes;
    uint32_t newSize = 0;
  };

  FaultyEnv();
  ~FaultyEnv() override;
  FaultyEnv(const FaultyEnv&) = delete;
  FaultyEnv& operator=(const FaultyEnv&) = delete;

  // A second open that the share modes refuse reports HeldHere (both are opens of this env, as
  // of one process); a path held "elsewhere" (HoldElsewhere) reports Busy.
  std::unique_ptr<platform::File> OpenExisting(const std::string& path, platform::OpenMode mode,
                                               platform::OpenError& error) override;
  // One step, as the real ones are atomic: the file appears with exactly contents, durably
  // (DurableContents gives contents, nothing is pending; this flush is not in FlushCount), or
  // nothing appears at all. One Create call for FailNth and CrashAfter.
  std::unique_ptr<platform::File> CreateNew(const std::string& path, const uint8_t* contents,
                                            uint32_t size, platform::OpenError& error) override;
  // Immediate and durable. Fails (false) while any open of this env holds the file or it is held
  // elsewhere, as Windows refuses to delete a file that is open.
  bool RemoveFile(const std::string& path) override;
  // kInjectedError after a call that an armed fault failed; nothing after any other failure.
  platform::SystemError LastError() const override;
  uint32_t Tick() override;
  // Returns at once, advancing the tick by ms and counting the sleep (Counters::sleeps).
  void SleepMilliseconds(uint32_t ms) override;

  // The system reason that a call failed by FailNth gives (LastError of the env or the file):
  // the code of an I/O error on POSIX. Tests compare with its Text(), whatever it says.
  static constexpr platform::SystemError kInjectedError{5};

  // Makes the n-th call of op from now on (1-based) fail. An open or create that fails this way
  // reports OpenError::Other, a remove returns false. With shortTransfer, a failing Read or
  // Write still moves the first half of its bytes (rounded down) before it reports failure; a
  // short write really changes the file. Several faults may be armed at once.
  void FailNth(Op op, uint64_t n, bool shortTransfer = false);
  // Disarms every fault that has not fired yet.
  void ClearFaults();

  Counters counters() const;
  void ResetCounters();

  // The value Tick returns from now on (0 until set; SleepMilliseconds advances it).
  void SetTick(uint32_t tick);

  // While held, every open of path fails with Busy and RemoveFile of it fails, as if another
  // process had the file open (a path where nothing exists still gives NotFound). CreateNew is
  // not affected: nobody can hold a file that does not exist yet.
  void HoldElsewhere(const std::string& path, bool held);
  // Holds path elsewhere now and lets it go when the sleeps-th SleepMilliseconds from now
  // returns (at once for 0): a waiter that sleeps between tries then gets the file.
  void ReleaseElsewhereAfterSleeps(const std::string& path, uint64_t sleeps);

  // The process "dies" after the n-th changing call from now: Write, Flush, SetEnd, Create and
  // Remove are counted together, whether they succeed or not. That call itself completes as
  // usual; every later call of a File or of OpenExisting, CreateNew and RemoveFile fails
  // (Other for opens and creates) without changing, counting or faulting anything. Tick and
  // SleepMilliseconds keep working, and so does every inspection below, so that a test can
  // build the states the disk may be in from DurableContents and PendingOps. 0 dies at once.
  void CrashAfter(uint64_t n);
  bool Crashed() const;

  // Every path where a file exists, sorted.
  std::vector<std::string> Paths() const;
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
  class FaultyFile;
  // What a file has been through since its last flush; shared by every handle of the file, and
  // kept by them when the file is removed while open.
  struct History {
    std::vector<uint8_t> durable;
    std::vector<PendingOp> pending;
  };
  struct Fault {
    uint64_t atCall;
    bool shortTransfer;
  };
  enum class FaultResult { None, Fail, Short };

  static constexpr int kOpCount = 8;

  // Counts one call of op and says whether an armed fault fires on it. Caller holds mutex_.
  FaultResult NextCall(Op op);
  // Counts one changing call towards CrashAfter; the call that reaches the count still runs,
  // every later one sees crashed_. Caller holds mutex_ and has checked crashed_.
  void CountChange();
  bool HeldElsewhere(const std::string& path) const;
  // The history of the file at path, a fresh one when it has none. Caller holds mutex_.
  std::shared_ptr<History>& HistoryOf(const std::string& path);

  // The files themselves, with their share modes.
  platform::MemoryEnv files_;
  mutable std::mutex mutex_;
  std::map<std::string, std::shared_ptr<History>> histories_;
  uint64_t calls_[kOpCount] = {};
  std::vector<Fault> faults_[kOpCount];
  Counters counters_;
  uint64_t flushCount_ = 0;
  uint32_t tick_ = 0;
  // Paths held elsewhere, each with the sleeps left until it is let go (0: until
  // HoldElsewhere(path, false)).
  std::map<std::string, uint64_t> heldElsewhere_;
  bool crashArmed_ = false;
  uint64_t changesBeforeCrash_ = 0;
  bool crashed_ = false;
  platform::SystemError lastError_;
};

}  // namespace support

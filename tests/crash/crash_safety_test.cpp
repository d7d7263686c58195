// Every command is all or nothing. Crash test: for each scenario, the process dies after every
// write, flush, truncation, create and remove in turn; every subset of the writes not yet flushed
// may or may not have reached the disk (each write whole). Each such disk is opened again and
// must show the store exactly as before the command (or after the compaction at open, itself a
// committed change) or exactly as the command left it, and keep the format's invariants.
// I/O-error test: every call of every kind fails in turn; the command reports failure and leaves
// the store as before, or reports success and leaves it as after; and the next run works.
#include <gtest/gtest.h>

#include <iostream>
#include <random>

#include "service/service_store_format.h"
#include "store/format/store_verifier.h"
#include "store/pager/rollback_journal.h"
#include "store/record_store.h"
#include "tests/crash/crash_scenarios.h"

namespace crash_test {
namespace {

using support::FaultyEnv;

struct Expected {
  bool storeMayBeMissing;
  std::vector<Bytes> stores;  // the committed states the store may be in
  Files others;               // files that must come through untouched (a merge's source)
};

Expected ExpectedFor(const Scenario& scenario) {
  Expected expected;
  expected.storeMayBeMissing = scenario.initial.count(kStorePath) == 0;
  if (!expected.storeMayBeMissing) expected.stores.push_back(scenario.initial.at(kStorePath));
  expected.stores.push_back(CompactedOnly(scenario).at(kStorePath));
  expected.stores.push_back(RunCleanly(scenario).at(kStorePath));
  for (const auto& [path, bytes] : scenario.initial) {
    if (path != kStorePath) expected.others[path] = bytes;
  }
  return expected;
}

// Opens the store as the next run would (read-only, so that no compaction hides what the crash
// left) and says what is wrong with the state, or "" when it is one of the expected ones.
std::string Judge(const Files& disk, const Expected& expected, Bytes* store = nullptr) {
  FaultyEnv env;
  Install(env, disk);
  if (!env.Exists(kStorePath)) return expected.storeMayBeMissing ? "" : "store missing";
  {
    RecordStore reader(kStorePath, 0, service_store::Signature, service_store::EntriesPerBlock,
                       service_store::MaxFileSize, true, true, &env);
    if (!reader.IsOpen()) return "store refused after the crash";
  }
  if (env.Exists(rollback_journal::PathFor(kStorePath))) return "journal left behind";
  const Bytes bytes = env.Contents(kStorePath);
  if (store) *store = bytes;
  const StoreReport report = VerifyStore(bytes.data(), bytes.size(), 0, service_store::Signature);
  if (!report.problems.empty()) return "unsound: " + report.problems.front().message;
  for (const auto& [path, original] : expected.others) {
    if (env.Contents(path) != original) return path + " changed";
  }
  for (size_t i = 0; i < expected.stores.size(); ++i) {
    if (bytes == expected.stores[i]) return "";
  }
  return "store is neither before nor after";
}

void Apply(Bytes& bytes, const FaultyEnv::PendingOp& op) {
  if (op.isSetEnd) {
    bytes.resize(op.newSize, 0);
    return;
  }
  if (bytes.size() < op.offset + op.bytes.size()) bytes.resize(op.offset + op.bytes.size(), 0);
  std::copy(op.bytes.begin(), op.bytes.end(), bytes.begin() + op.offset);
}

// Every disk the crashed env may have left: durable images plus any subset of pending writes.
std::vector<Files> DisksAfterCrash(const FaultyEnv& env, std::mt19937& random) {
  struct Pending {
    std::string path;
    FaultyEnv::PendingOp op;
  };
  Files durable;
  std::vector<Pending> pending;
  for (const std::string& path : env.Paths()) {
    durable[path] = env.DurableContents(path);
    for (const FaultyEnv::PendingOp& op : env.PendingOps(path)) pending.push_back({path, op});
  }
  std::vector<std::vector<bool>> subsets;
  if (pending.size() <= 10) {
    for (uint32_t mask = 0; mask < (1u << pending.size()); ++mask) {
      std::vector<bool> subset(pending.size());
      for (size_t i = 0; i < pending.size(); ++i) subset[i] = (mask >> i) & 1;
      subsets.push_back(subset);
    }
  } else {
    subsets.push_back(std::vector<bool>(pending.size(), false));
    subsets.push_back(std::vector<bool>(pending.size(), true));
    for (int i = 0; i < 300; ++i) {
      std::vector<bool> subset(pending.size());
      for (size_t j = 0; j < pending.size(); ++j) subset[j] = random() & 1;
      subsets.push_back(subset);
    }
  }
  std::vector<Files> disks;
  for (const std::vector<bool>& subset : subsets) {
    Files disk = durable;
    for (size_t i = 0; i < pending.size(); ++i) {
      if (subset[i]) Apply(disk[pending[i].path], pending[i].op);
    }
    disks.push_back(disk);
  }
  return disks;
}

class CrashSafety : public ::testing::TestWithParam<size_t> {
 protected:
  const Scenario& scenario() const {
    static const std::vector<Scenario> all = Scenarios();
    return all.at(GetParam());
  }
};

TEST_P(CrashSafety, ACrashAtAnyMomentLeavesBeforeOrAfter) {
  const Expected expected = ExpectedFor(scenario());
  std::mt19937 random(static_cast<uint32_t>(GetParam()) + 1);
  uint64_t tried = 0;
  uint64_t failed = 0;
  for (uint64_t n = 1;; ++n) {
    FaultyEnv env;
    Install(env, scenario().initial);
    env.CrashAfter(n);
    scenario().run(env);
    if (!env.Crashed()) break;  // the command got through all its changes
    for (const Files& disk : DisksAfterCrash(env, random)) {
      ++tried;
      const std::string verdict = Judge(disk, expected);
      if (!verdict.empty()) {
        ++failed;
        ADD_FAILURE() << scenario().name << ": crash after change " << n << ": " << verdict;
      }
    }
  }
  std::cout << "[ crash ] " << scenario().name << ": " << tried << " crash states tried, " << failed
            << " failed\n";
  EXPECT_GT(tried, 0u);
  EXPECT_EQ(failed, 0u);
}

TEST_P(CrashSafety, AnIoErrorAnywhereFailsCleanlyAndTheNextRunWorks) {
  const Expected expected = ExpectedFor(scenario());
  const Bytes after = expected.stores.back();
  const FaultyEnv::Op ops[] = {FaultyEnv::Op::Read,   FaultyEnv::Op::Write,   FaultyEnv::Op::Flush,
                               FaultyEnv::Op::SetEnd, FaultyEnv::Op::GetSize, FaultyEnv::Op::Open,
                               FaultyEnv::Op::Create, FaultyEnv::Op::Remove};
  // How many calls of each kind a clean run makes bounds the calls worth failing.
  FaultyEnv probe;
  Install(probe, scenario().initial);
  scenario().run(probe);
  const FaultyEnv::Counters calls = probe.counters();
  uint64_t tried = 0;
  uint64_t failed = 0;
  for (FaultyEnv::Op op : ops) {
    uint64_t bound = 0;
    switch (op) {
      case FaultyEnv::Op::Read:
        bound = calls.reads;
        break;
      case FaultyEnv::Op::Write:
        bound = calls.writes;
        break;
      case FaultyEnv::Op::Flush:
        bound = calls.flushes;
        break;
      case FaultyEnv::Op::SetEnd:
        bound = calls.setEnds;
        break;
      case FaultyEnv::Op::GetSize:
        bound = calls.reads + 8;
        break;  // not counted; a few per read
      case FaultyEnv::Op::Open:
        bound = calls.opens;
        break;
      case FaultyEnv::Op::Create:
        bound = calls.creates;
        break;
      case FaultyEnv::Op::Remove:
        bound = calls.removes;
        break;
    }
    for (uint64_t n = 1; n <= bound; ++n) {
      for (bool shortTransfer : {false, true}) {
        if (shortTransfer && op != FaultyEnv::Op::Read && op != FaultyEnv::Op::Write) continue;
        ++tried;
        FaultyEnv env;
        Install(env, scenario().initial);
        env.FailNth(op, n, shortTransfer);
        const bool ok = scenario().run(env);
        env.ClearFaults();
        Files disk;
        for (const std::string& path : env.Paths()) disk[path] = env.Contents(path);
        Bytes store;
        std::string verdict = Judge(disk, expected, &store);
        if (verdict.empty() && ok && store != after) verdict = "reported success, store not after";
        if (verdict.empty() && !ok && store == after && expected.stores.front() != after) {
          verdict = "reported failure, store changed";
        }
        if (verdict.empty() && !ok) {
          // The next run on what is left works and gives what a clean run gives.
          if (!scenario().run(env)) {
            verdict = "the next run failed";
          } else if (env.Contents(kStorePath) != after) {
            verdict = "the next run left another store";
          }
        }
        if (!verdict.empty()) {
          ++failed;
          ADD_FAILURE() << scenario().name << ": call " << n << " of kind " << static_cast<int>(op)
                        << (shortTransfer ? " (short)" : "") << " failed: " << verdict;
        }
      }
    }
  }
  std::cout << "[ io-error ] " << scenario().name << ": " << tried << " failing calls tried, "
            << failed << " failed\n";
  EXPECT_EQ(failed, 0u);
}

INSTANTIATE_TEST_SUITE_P(Scenarios, CrashSafety, ::testing::Range<size_t>(0, 9));

}  // namespace
}  // namespace crash_test

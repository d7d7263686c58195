// The commands that the crash and I/O-error tests put through every failure, each on a store of
// its own kind: empty, one block, several blocks with free space, one at the hundredth deletion,
// and a merge. Each scenario knows its starting files and the states a sound run may leave.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "tests/support/faulty_env.h"

namespace crash_test {

using Bytes = std::vector<uint8_t>;
using Files = std::map<std::string, Bytes>;

constexpr const char* kStorePath = "svcmgr.ini";

struct Scenario {
  std::string name;
  Files initial;
  // Runs the command against env; true when it reported success.
  std::function<bool(support::FaultyEnv&)> run;
};

std::vector<Scenario> Scenarios();

// Files that a scenario's run leaves when nothing fails, and those after the compaction that
// opening the store does (a committed state of its own).
Files RunCleanly(const Scenario& scenario);
Files CompactedOnly(const Scenario& scenario);

// Loads files into env, durably, as if they had been on disk for long.
void Install(support::FaultyEnv& env, const Files& files);

}  // namespace crash_test

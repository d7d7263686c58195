// Many runs of the real tool at the same moment on one store: each waits for the others instead
// of failing, and every one of them takes effect.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

#include "service/service_entry.h"
#include "service/service_store_format.h"
#include "store/format/store_verifier.h"
#include "tests/support/file_bytes.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace {

#ifdef _WIN32
// The outputs are compared whole, so the expected text needs the line ending of the platform the
// tool runs on.
constexpr const char* kNewline = "\r\n";
#else
constexpr const char* kNewline = "\n";
#endif

TEST(ConcurrentRuns, EveryRunStartedAtOnceTakesEffect) {
  const std::string dir = support::MakeTempDir();
  ASSERT_FALSE(dir.empty());
  std::string out;
  // One entry to change, present before the crowd arrives.
  ASSERT_EQ(
      support::RunProcess(support::NativePath(TARVENIX_TOOL_PATH),
                          {"ADD", "1", "1", "shared", "g", "s", "d.dll", "1", "2", "3"}, dir, out),
      1);

  constexpr int kRuns = 12;
  // Sized before any thread starts: each thread writes only its own element, so no lock is needed
  // and nothing reallocates under a running thread.
  std::vector<std::string> outputs(kRuns);
  // A run that stores no status keeps -1 and fails the check for 1.
  std::vector<int> statuses(kRuns, -1);
  std::vector<std::thread> runs;
  for (int i = 0; i < kRuns; ++i) {
    // The index is captured by value because the loop moves on while the thread runs; what is
    // captured by reference outlives the threads, which are joined below.
    runs.emplace_back([&, i] {
      const std::string name = "run" + std::to_string(i);
      // Runs 0, 3, 6 and 9 use CHANGE, the other eight ADD. Each passes its own name, and a CHANGE
      // too must leave an entry under that name.
      std::vector<std::string> args = {i % 3 == 0 ? "CHANGE" : "ADD",
                                       "1",
                                       "1",
                                       name,
                                       "g",
                                       "s",
                                       "d.dll",
                                       std::to_string(i),
                                       "2",
                                       "3"};
      statuses[i] =
          support::RunProcess(support::NativePath(TARVENIX_TOOL_PATH), args, dir, outputs[i]);
    });
  }
  for (std::thread& run : runs) run.join();

  for (int i = 0; i < kRuns; ++i) {
    EXPECT_EQ(statuses[i], 1) << i;
    const std::string expected =
        std::string(i % 3 == 0 ? "Change successful." : "Service added sucessfully") + kNewline;
    EXPECT_EQ(outputs[i], expected) << i;
  }

  std::vector<uint8_t> file;
  ASSERT_TRUE(support::ReadFileBytes(dir + "/" + service_store::FileName, file));
  const StoreReport report = VerifyStore(file.data(), file.size(), 0, service_store::Signature);
  EXPECT_TRUE(report.problems.empty());
  std::set<std::string> names;
  for (const IndexEntry& e : report.recordEntries) {
    // Stops before a name is read from an entry of unexpected size.
    ASSERT_EQ(e.length, service_entry::Size);
    names.insert(reinterpret_cast<const char*>(file.data() + e.offset +
                                               service_entry::ServiceConnNameOffset));
  }
  // Twelve run names plus "shared" make 13, so an update lost to another run shows up as a smaller
  // set.
  EXPECT_EQ(names.size(), static_cast<size_t>(kRuns + 1));
  for (int i = 0; i < kRuns; ++i) EXPECT_EQ(names.count("run" + std::to_string(i)), 1u) << i;
  support::RemoveTree(dir);
}

}  // namespace

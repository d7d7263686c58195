// Temporary files that killed runs left beside the store: the next run that writes removes those
// whose process is gone (or whose id it has itself, given again after that process ended), and
// nothing else.
#ifdef _WIN32
#include <windows.h>
#else
#include <signal.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <string>

#include "platform/env.h"
#include "tests/tool/tool_run.h"

namespace tool_test {
namespace {

std::string ThisProcessId() {
#ifdef _WIN32
  return std::to_string(GetCurrentProcessId());
#else
  return std::to_string(getpid());
#endif
}

// Whether no process has the id any more, as the system tells it.
bool Gone(unsigned long id) {
#ifdef _WIN32
  HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, id);
  if (process) CloseHandle(process);
  return !process && GetLastError() == ERROR_INVALID_PARAMETER;
#else
  return kill(static_cast<pid_t>(id), 0) == -1 && errno == ESRCH;
#endif
}

// The id of a process that has ended: open_probe's, which prints it. Wine lets a process that
// has ended be opened a little longer, so the id is given once the system says it is gone; ""
// when it never does.
std::string EndedProcessId() {
  std::string out;
  if (support::RunProcess(support::NativePath(OPEN_PROBE_PATH), {"pid", "-"}, "", out) != 0) {
    return "";
  }
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  for (int tries = 0; tries < 1000; ++tries) {
    if (Gone(std::stoul(out))) return out;
#ifdef _WIN32
    Sleep(10);
#else
    usleep(10000);
#endif
  }
  return "";
}

using AbandonedTemporariesTest = ToolTest;

TEST_F(AbandonedTemporariesTest, AnAddRemovesThoseOfEndedProcessesOnly) {
  const std::string ended = EndedProcessId();
  ASSERT_FALSE(ended.empty());
  const std::string live = ThisProcessId();
  const struct {
    std::string name;
    bool removed;
  } files[] = {
      {"svcmgr.ini.new-" + ended + "-0", true},
      {"svcmgr.ini-journal.new-" + ended + "-12", true},
      {"svcmgr.ini.new-" + live + "-0", false},  // its process still runs
      {"svcmgr.ini-journal.new-" + live + "-3", false},
      {"svcmgr.ini.new-" + ended + "-0x", false},  // not exactly a temporary name
      {"svcmgr.ini.new-0" + ended + "-0", false},
      {"svcmgr.ini.new-" + ended, false},
      {"other.ini.new-" + ended + "-0", false},  // another file's
  };
  for (const auto& file : files) WriteFile(file.name, Bytes(300, 0x5A));

  Add(Service{"mail", {"g"}, {"s"}, "m.dll", 1, 2, 3});

  for (const auto& file : files) EXPECT_EQ(Exists(file.name), !file.removed) << file.name;
}

// A run can have the id of the killed run whose files it finds: ids are given again once a
// process has ended, and in a new PID namespace every run may get the same one. The store is
// created here, in this process, as that run's next run would create it: the creation's file and
// a journal's go, one that a create still holds stays.
TEST_F(AbandonedTemporariesTest,
       ACreationKilledUnderThisProcesssIdIsTidiedByTheRunThatCreatesTheStore) {
  const std::string own = ThisProcessId();
  const std::string creation = "svcmgr.ini.new-" + own + "-0";
  const std::string journal = "svcmgr.ini-journal.new-" + own + "-4";
  const std::string held = "svcmgr.ini.new-" + own + "-7";
  for (const std::string& name : {creation, journal, held}) WriteFile(name, Bytes(260, 0x5A));
  platform::Env& env = platform::DefaultEnv();
  platform::OpenError error = platform::OpenError::None;
  std::unique_ptr<platform::File> holder =
      env.OpenExisting(PathOf(held), platform::OpenMode::ReadWrite, error);
  ASSERT_TRUE(holder);

  const std::string store = PathOf("svcmgr.ini");
  {
    store_test::TestStore created(env, false, true, 20, 0xFFFFFFFFu, store.c_str());
    ASSERT_TRUE(created.IsOpen());
  }
  holder.reset();

  EXPECT_EQ(MainStore(), store_test::EmptyStoreImage());
  EXPECT_FALSE(Exists(creation));
  EXPECT_FALSE(Exists(journal));
  EXPECT_TRUE(Exists(held));
}

}  // namespace
}  // namespace tool_test

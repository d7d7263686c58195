// A journal left behind beside the store that another program holds open, as a virus scanner or
// an indexer does: the built tool waits for it within the run's one wait, goes through once it is
// let go, and fails with the line that says what is the matter when it is held beyond the wait.
// The holder is this test process, through the platform's own share modes.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "platform/env.h"
#include "store/format/journal_format.h"
#include "store/pager/rollback_journal.h"
#include "tests/tool/tool_run.h"

namespace tool_test {
namespace {

const Service kMail{"mail", {"fetch.exe"}, {"mail.exe", "-q"}, "mail.dll", 0, 10, 20};
const Service kWeb{"web", {"gw.exe"}, {"web.exe"}, "web.dll", 1, 11, 21};

class HeldJournal : public ToolTest {
 protected:
  // A store with kMail, beside it a retired journal whose removal was lost, held open by this
  // process as a scanner would hold it.
  void SetUp() override {
    ToolTest::SetUp();
    Add(kMail);
    Bytes retired(rollback_journal::JournalHeaderSize);
    rollback_journal::RetiredHeader(retired.data());
    WriteFile("svcmgr.ini-journal", retired);
    platform::OpenError error = platform::OpenError::None;
    holder = platform::DefaultEnv().OpenExisting(PathOf("svcmgr.ini-journal"),
                                                 platform::OpenMode::ReadWrite, error);
    ASSERT_TRUE(holder);
  }
  void TearDown() override {
    holder.reset();
    ToolTest::TearDown();
  }

  ToolRun AddWeb(std::string& err) const {
    ToolRun run;
    run.status = support::RunProcess(support::NativePath(TARVENIX_TOOL_PATH), kWeb.Args("ADD"), dir,
                                     run.out, &err);
    return run;
  }

  std::unique_ptr<platform::File> holder;
};

TEST_F(HeldJournal, TheRunWaitsAndGoesThroughOnceTheJournalIsLetGo) {
  std::thread letGo([this] {
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    holder.reset();
  });
  std::string err;
  const ToolRun run = AddWeb(err);
  letGo.join();
  EXPECT_EQ(run.out, Lines({"Service added sucessfully"}));
  EXPECT_EQ(err, "");
  EXPECT_FALSE(Exists("svcmgr.ini-journal"));
  EXPECT_EQ(RecordsOf(MainStore()).size(), 2u);
}

TEST_F(HeldJournal, AJournalHeldBeyondTheWaitFailsTheRunWithThatReason) {
  const Bytes before = MainStore();
  std::string err;
  const ToolRun run = AddWeb(err);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, Lines({"Add unsuccessful."}));
  // The journal is named by the store's full path; the system's reason may follow.
  const std::string what = std::string("svcmgr.ini-journal: ") + rollback_journal::HeldJournalText;
  EXPECT_EQ(err.rfind("tarvenix: ", 0), 0u) << err;
  EXPECT_NE(err.find(what), std::string::npos) << err;
  EXPECT_EQ(err.find('\n'), err.size() - 1) << err;
  EXPECT_EQ(err.find("unfinished"), std::string::npos) << err;
  EXPECT_EQ(MainStore(), before);
}

}  // namespace
}  // namespace tool_test

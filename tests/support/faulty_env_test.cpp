// What the tests' Env adds to the in-memory one: faults on the n-th call, counters, the
// durable image and the changes pending since the last flush, files held "by another process",
// and the crash after the n-th change.
#include "tests/support/faulty_env.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using platform::File;
using platform::OpenError;
using platform::OpenMode;
using support::FaultyEnv;
using Bytes = std::vector<uint8_t>;
using Op = FaultyEnv::Op;

// Each byte is the digit of its own offset, so a wrong offset, length or cut shows in the bytes
// compared. It also serves as the source of writes, which may take at most 10 bytes from it,
// counted from where they start.
const Bytes kTen = {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9'};
const std::string kPath = "store.bin";

class FaultyEnvTest : public ::testing::Test {
 protected:
  // Opens kPath of env_ for reading and writing. The test must have put the file there first,
  // because OpenExisting creates nothing. The check is an EXPECT since a fatal gtest assertion
  // cannot be used in a function that returns a value, so after a failure the caller receives
  // null.
  std::unique_ptr<File> OpenWritable() {
    OpenError error = OpenError::Other;
    std::unique_ptr<File> file = env_.OpenExisting(kPath, OpenMode::ReadWrite, error);
    EXPECT_NE(file, nullptr);
    return file;
  }

  // A member of the fixture, so it is destroyed only after the test body has ended and its File
  // pointers are gone. That keeps the rule that the env outlives every file it handed out.
  FaultyEnv env_;
};

// --- faults --------------------------------------------------------------------------------------

// Each op, called once on an open file (or the env), and whether that call succeeded.
struct OpCall {
  const char* name;
  Op op;
  // Takes the env and the file as arguments, so one table serves the fresh env that each round of
  // the test builds.
  std::function<bool(FaultyEnv&, File&)> call;
};

// Without a fault every call here succeeds, given an open file of at least 2 bytes, an existing
// "other" and no "created". The Write and the SetEnd leave a file equal to kTen as it was, so the
// calls can run in any order and more than once. Create is the exception: it leaves "created"
// behind. Removing the path "absent", where nothing exists, counts as success.
const OpCall kOpCalls[] = {
    {"Read", Op::Read,
     [](FaultyEnv&, File& f) {
       uint8_t b[2];
       return f.ReadAt(0, b, 2);
     }},
    {"Write", Op::Write, [](FaultyEnv&, File& f) { return f.WriteAt(0, kTen.data(), 2); }},
    {"Flush", Op::Flush, [](FaultyEnv&, File& f) { return f.Flush(); }},
    {"SetEnd", Op::SetEnd, [](FaultyEnv&, File& f) { return f.SetEnd(10); }},
    {"GetSize", Op::GetSize,
     [](FaultyEnv&, File& f) {
       uint32_t size;
       return f.GetSize(size);
     }},
    {"Open", Op::Open,
     [](FaultyEnv& env, File&) {
       OpenError error;
       // The returned handle is a temporary that closes at the end of this statement, so "other"
       // is not left held for the calls that follow.
       return env.OpenExisting("other", OpenMode::ReadOnly, error) != nullptr;
     }},
    {"Create", Op::Create,
     [](FaultyEnv& env, File&) {
       OpenError error;
       return env.CreateNew("created", nullptr, 0, error) != nullptr;
     }},
    {"Remove", Op::Remove, [](FaultyEnv& env, File&) { return env.RemoveFile("absent"); }},
};

// Each op is called once before arming, then three times after it, and only the second of those
// three may fail. That shows three things: earlier calls are not counted, calls of the seven other
// ops do not use up the count, and a fault fires once and is then spent.
TEST_F(FaultyEnvTest, FailNthFailsExactlyTheNthCallOfItsOpCountedFromNow) {
  for (const OpCall& target : kOpCalls) {
    SCOPED_TRACE(target.name);
    // A new env for each op, so that call counts, an unfired fault or a leftover "created" cannot
    // reach the next round.
    FaultyEnv env;
    env.SetContents(kPath, kTen);
    env.SetContents("other", kTen);
    OpenError error;
    std::unique_ptr<File> file = env.OpenExisting(kPath, OpenMode::ReadWrite, error);
    ASSERT_NE(file, nullptr);
    ASSERT_TRUE(target.call(env, *file));  // a call before the fault is armed does not count
    env.FailNth(target.op, 2);
    for (const OpCall& other : kOpCalls) {
      if (other.op != target.op) {
        EXPECT_TRUE(other.call(env, *file)) << other.name;
      }
    }
    // "created" exists by now, made by the loop above or, when Create is the target, by the call
    // before arming. The next Create would be refused because of it. This is Remove and not
    // RemoveFile on purpose: it does not count as an Op::Remove call, which would bring the fault
    // forward when Remove is the target.
    env.Remove("created");
    EXPECT_TRUE(target.call(env, *file));
    // When Create is the target, the call just above made the file again. If it stayed, the next
    // Create would fail because the path exists, and the expected failure would prove nothing
    // about the fault. After that failed Create nothing exists, so the last call needs no removal.
    env.Remove("created");
    EXPECT_FALSE(target.call(env, *file));
    EXPECT_TRUE(target.call(env, *file));
  }
}

// All three numbers count from the moment of arming, not from the fault before, and failed calls
// count too. Writes 1 and 3 fail and write 2 succeeds. ClearFaults comes after write 3, so write
// 5, which would have been the third failure, succeeds.
TEST_F(FaultyEnvTest, SeveralFaultsCanBeArmedAndClearFaultsDisarmsThem) {
  env_.SetContents(kPath, kTen);
  std::unique_ptr<File> file = OpenWritable();
  env_.FailNth(Op::Write, 1);
  env_.FailNth(Op::Write, 3);
  env_.FailNth(Op::Write, 5);
  EXPECT_FALSE(file->WriteAt(0, kTen.data(), 1));
  EXPECT_TRUE(file->WriteAt(0, kTen.data(), 1));
  EXPECT_FALSE(file->WriteAt(0, kTen.data(), 1));
  env_.ClearFaults();
  EXPECT_TRUE(file->WriteAt(0, kTen.data(), 1));
  EXPECT_TRUE(file->WriteAt(0, kTen.data(), 1));
}

TEST_F(FaultyEnvTest, AFailedWriteChangesNothing) {
  env_.SetContents(kPath, kTen);
  std::unique_ptr<File> file = OpenWritable();
  env_.FailNth(Op::Write, 1);
  // Twelve bytes at offset 4 would overwrite the tail and grow the file from 10 to 16 bytes, so a
  // partial effect would show either in the contents or in the size.
  Bytes other(12, 'x');
  EXPECT_FALSE(file->WriteAt(4, other.data(), 12));
  EXPECT_EQ(env_.Contents(kPath), kTen);
  EXPECT_TRUE(env_.PendingOps(kPath).empty());
}

TEST_F(FaultyEnvTest, AShortWriteReallyWritesTheFirstHalf) {
  env_.SetContents(kPath, kTen);
  std::unique_ptr<File> file = OpenWritable();
  env_.FailNth(Op::Write, 1, true);
  // Eleven bytes, an odd number, to pin the rounding: half of 11 is 5, so 'a' to 'e' land at
  // offsets 8 to 12. They overwrite '8' and '9' and grow the file from 10 to 13 bytes. The pending
  // change and the byte counter must show these 5 bytes, not the 11 asked for.
  Bytes other = {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j', 'k'};
  EXPECT_FALSE(file->WriteAt(8, other.data(), 11));
  EXPECT_EQ(env_.Contents(kPath),
            Bytes({'0', '1', '2', '3', '4', '5', '6', '7', 'a', 'b', 'c', 'd', 'e'}));
  std::vector<FaultyEnv::PendingOp> pending = env_.PendingOps(kPath);
  ASSERT_EQ(pending.size(), 1u);
  EXPECT_EQ(pending[0].offset, 8u);
  EXPECT_EQ(pending[0].bytes, Bytes({'a', 'b', 'c', 'd', 'e'}));
  EXPECT_EQ(env_.counters().bytesWritten, 5u);
}

TEST_F(FaultyEnvTest, AShortReadDeliversTheFirstHalfOnly) {
  env_.SetContents(kPath, kTen);
  std::unique_ptr<File> file = OpenWritable();
  env_.FailNth(Op::Read, 1, true);
  // The 'x' filling shows how far the read got: half of 8 is 4, so offsets 2 to 5 of the file
  // arrive and the last four places stay untouched.
  Bytes buffer(8, 'x');
  EXPECT_FALSE(file->ReadAt(2, buffer.data(), 8));
  EXPECT_EQ(buffer, Bytes({'2', '3', '4', '5', 'x', 'x', 'x', 'x'}));
  EXPECT_EQ(env_.counters().bytesRead, 4u);
}

TEST_F(FaultyEnvTest, AFailedOpenCreateOrRemoveReportsFailureAndChangesNothing) {
  env_.SetContents(kPath, kTen);
  env_.FailNth(Op::Open, 1);
  env_.FailNth(Op::Create, 1);
  env_.FailNth(Op::Remove, 1);
  // Set to None before each call, so that the Other checked afterwards must have come from the
  // call itself.
  OpenError error = OpenError::None;
  EXPECT_EQ(env_.OpenExisting(kPath, OpenMode::ReadOnly, error), nullptr);
  EXPECT_EQ(error, OpenError::Other);
  error = OpenError::None;
  EXPECT_EQ(env_.CreateNew("new", kTen.data(), 10, error), nullptr);
  EXPECT_EQ(error, OpenError::Other);
  EXPECT_FALSE(env_.Exists("new"));
  EXPECT_FALSE(env_.RemoveFile(kPath));
  EXPECT_EQ(env_.Paths(), std::vector<std::string>({kPath}));
  EXPECT_EQ(env_.DurableContents(kPath), kTen);
  // The file that failed to open is not held by anyone.
  EXPECT_NE(OpenWritable(), nullptr);
}

// --- counters ------------------------------------------------------------------------------------

TEST_F(FaultyEnvTest, CountersCountCallsAndTheBytesReallyMoved) {
  env_.SetContents(kPath, kTen);
  OpenError error;
  // The open of a missing file fails but still counts, which makes opens 2 together with
  // OpenWritable below.
  EXPECT_EQ(env_.OpenExisting("missing", OpenMode::ReadOnly, error), nullptr);
  std::unique_ptr<File> file = OpenWritable();
  std::unique_ptr<File> created = env_.CreateNew("new", nullptr, 0, error);
  ASSERT_NE(created, nullptr);
  uint8_t buffer[8];
  EXPECT_TRUE(file->ReadAt(0, buffer, 8));
  EXPECT_FALSE(file->ReadAt(6, buffer, 8));  // 4 bytes arrive before the end
  EXPECT_TRUE(file->WriteAt(0, kTen.data(), 3));
  EXPECT_TRUE(created->WriteAt(0, kTen.data(), 7));
  EXPECT_TRUE(file->SetEnd(4));
  EXPECT_TRUE(file->Flush());
  EXPECT_TRUE(created->Flush());
  // Removing a path where nothing exists returns true, and it is counted like any other remove.
  EXPECT_TRUE(env_.RemoveFile("missing"));
  env_.SleepMilliseconds(5);
  // A sleep of 0 ms counts as a sleep although the tick does not move.
  env_.SleepMilliseconds(0);

  FaultyEnv::Counters c = env_.counters();
  EXPECT_EQ(c.opens, 2u);
  EXPECT_EQ(c.creates, 1u);
  EXPECT_EQ(c.removes, 1u);
  EXPECT_EQ(c.sleeps, 2u);
  EXPECT_EQ(c.reads, 2u);
  // 8 bytes from the full read plus the 4 that the failed read delivered from offsets 6 to 9.
  EXPECT_EQ(c.bytesRead, 12u);
  EXPECT_EQ(c.writes, 2u);
  EXPECT_EQ(c.bytesWritten, 10u);
  EXPECT_EQ(c.setEnds, 1u);
  EXPECT_EQ(c.flushes, 2u);
  EXPECT_EQ(env_.FlushCount(), 2u);

  env_.ResetCounters();
  c = env_.counters();
  // The fields are unsigned and cannot cancel each other out, so one sum of zero checks all ten.
  EXPECT_EQ(c.opens + c.creates + c.removes + c.sleeps + c.reads + c.writes + c.setEnds +
                c.flushes + c.bytesRead + c.bytesWritten,
            0u);
  EXPECT_EQ(env_.FlushCount(), 2u);  // not a counter: it is never reset
}

TEST_F(FaultyEnvTest, TickIsWhatWasSet) {
  EXPECT_EQ(env_.Tick(), 0u);
  env_.SetTick(0xFFFFFFF0u);
  EXPECT_EQ(env_.Tick(), 0xFFFFFFF0u);
  EXPECT_EQ(env_.Tick(), 0xFFFFFFF0u);
}

// The start is 16 below 2^32. Ten more gives 0xFFFFFFFA, 6 below the wrap, and a further 16 passes
// it and ends at 10. Code that measures time with Tick must therefore subtract unsigned values and
// not compare two ticks directly.
TEST_F(FaultyEnvTest, SleepingAdvancesTheTickAndWrapsAt32Bits) {
  env_.SetTick(0xFFFFFFF0u);
  env_.SleepMilliseconds(10);
  EXPECT_EQ(env_.Tick(), 0xFFFFFFFAu);
  env_.SleepMilliseconds(16);
  EXPECT_EQ(env_.Tick(), 10u);
}

// --- durability ----------------------------------------------------------------------------------

TEST_F(FaultyEnvTest, ChangesArePendingUntilAFlushMakesThemDurable) {
  env_.SetContents(kPath, kTen);
  EXPECT_EQ(env_.DurableContents(kPath), kTen);
  EXPECT_TRUE(env_.PendingOps(kPath).empty());

  std::unique_ptr<File> file = OpenWritable();
  // Starts beyond the end of the 10-byte file and grows it to 14 bytes. The SetEnd that follows
  // cuts it to 5, so the written bytes are gone from the contents, yet both changes stay listed in
  // the order they were made.
  ASSERT_TRUE(file->WriteAt(12, kTen.data(), 2));
  ASSERT_TRUE(file->SetEnd(5));
  EXPECT_EQ(env_.DurableContents(kPath), kTen);
  std::vector<FaultyEnv::PendingOp> pending = env_.PendingOps(kPath);
  ASSERT_EQ(pending.size(), 2u);
  EXPECT_FALSE(pending[0].isSetEnd);
  EXPECT_EQ(pending[0].offset, 12u);
  EXPECT_EQ(pending[0].bytes, Bytes({'0', '1'}));
  EXPECT_TRUE(pending[1].isSetEnd);
  EXPECT_EQ(pending[1].newSize, 5u);

  // A failed flush must neither move the durable image nor drop the pending changes, and
  // FlushCount does not count it. The second flush then takes over the current contents, the first
  // five bytes.
  env_.FailNth(Op::Flush, 1);
  EXPECT_FALSE(file->Flush());
  EXPECT_EQ(env_.DurableContents(kPath), kTen);
  EXPECT_EQ(env_.PendingOps(kPath).size(), 2u);
  EXPECT_EQ(env_.FlushCount(), 0u);

  EXPECT_TRUE(file->Flush());
  Bytes cut = {'0', '1', '2', '3', '4'};
  EXPECT_EQ(env_.DurableContents(kPath), cut);
  EXPECT_TRUE(env_.PendingOps(kPath).empty());
  EXPECT_EQ(env_.FlushCount(), 1u);
}

// The durable image starts as the contents given to CreateNew, here none, so the ten bytes written
// afterwards exist only as one pending change.
TEST_F(FaultyEnvTest, ANewFileIsDurablyEmptyUntilFlushed) {
  OpenError error;
  std::unique_ptr<File> file = env_.CreateNew(kPath, nullptr, 0, error);
  ASSERT_NE(file, nullptr);
  ASSERT_TRUE(file->WriteAt(0, kTen.data(), 10));
  EXPECT_TRUE(env_.Exists(kPath));
  EXPECT_EQ(env_.Contents(kPath), kTen);
  EXPECT_TRUE(env_.DurableContents(kPath).empty());
  EXPECT_EQ(env_.PendingOps(kPath).size(), 1u);
}

// --- the name space ------------------------------------------------------------------------------

TEST_F(FaultyEnvTest, SetContentsReplacesWhatAnOpenFileSees) {
  env_.SetContents(kPath, kTen);
  std::unique_ptr<File> file = OpenWritable();
  // Replaces the file while a handle is open on it. The handle must follow: it reports 2 bytes
  // instead of 10 and reads the new second byte.
  env_.SetContents(kPath, Bytes({'a', 'b'}));
  uint32_t size = 0;
  ASSERT_TRUE(file->GetSize(size));
  EXPECT_EQ(size, 2u);
  uint8_t b = 0;
  ASSERT_TRUE(file->ReadAt(1, &b, 1));
  EXPECT_EQ(b, 'b');
}

TEST_F(FaultyEnvTest, RemoveDetachesOpenFilesAndFreesThePath) {
  env_.SetContents(kPath, kTen);
  std::unique_ptr<File> file = OpenWritable();
  env_.Remove(kPath);
  EXPECT_FALSE(env_.Exists(kPath));
  EXPECT_TRUE(env_.Contents(kPath).empty());
  EXPECT_TRUE(file->WriteAt(0, kTen.data(), 1));  // the detached file still works
  EXPECT_FALSE(env_.Exists(kPath));
  OpenError error;
  // The detached file is still open here, so this shows that its handle no longer holds the path.
  std::unique_ptr<File> fresh = env_.CreateNew(kPath, nullptr, 0, error);
  ASSERT_NE(fresh, nullptr);  // not held by the detached file
  // Closing the detached handle must not disturb the new file of the same name. The byte written
  // through it must not turn up there either, hence the size of 0; the 99 below shows that GetSize
  // really set the value.
  file.reset();
  uint32_t size = 99;
  ASSERT_TRUE(fresh->GetSize(size));
  EXPECT_EQ(size, 0u);
}

TEST_F(FaultyEnvTest, PathsListsTheFilesThatExistSorted) {
  EXPECT_TRUE(env_.Paths().empty());
  env_.SetContents("b", kTen);
  env_.SetContents("a/c", kTen);
  OpenError error;
  ASSERT_NE(env_.CreateNew("a", nullptr, 0, error), nullptr);
  // Plain string order, in which a path sorts before a longer one that starts with it. The slash
  // is just a character to this env: a file "a" and a file "a/c" exist side by side.
  EXPECT_EQ(env_.Paths(), std::vector<std::string>({"a", "a/c", "b"}));
  EXPECT_TRUE(env_.RemoveFile("a/c"));
  env_.Remove("b");
  EXPECT_EQ(env_.Paths(), std::vector<std::string>({"a"}));
}

// --- creating and removing -----------------------------------------------------------------------

// CreateNew flushed its contents before it published the name, so nothing of it is pending.
TEST_F(FaultyEnvTest, ACreatedFileIsDurableWithItsContentsAtOnce) {
  OpenError error;
  std::unique_ptr<File> file = env_.CreateNew(kPath, kTen.data(), 10, error);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(env_.Contents(kPath), kTen);
  EXPECT_EQ(env_.DurableContents(kPath), kTen);
  EXPECT_TRUE(env_.PendingOps(kPath).empty());
  EXPECT_EQ(env_.FlushCount(), 0u);  // only File::Flush calls count there
  EXPECT_EQ(env_.counters().creates, 1u);
  // The bytes handed to CreateNew are part of the create and are not counted as a write. Only the
  // WriteAt below becomes a pending change.
  EXPECT_EQ(env_.counters().writes, 0u);

  ASSERT_TRUE(file->WriteAt(10, kTen.data(), 2));
  EXPECT_EQ(env_.DurableContents(kPath), kTen);
  EXPECT_EQ(env_.PendingOps(kPath).size(), 1u);
}

TEST_F(FaultyEnvTest, RemoveFileIsDurableAtOnce) {
  env_.SetContents(kPath, kTen);
  EXPECT_TRUE(env_.RemoveFile(kPath));
  EXPECT_FALSE(env_.Exists(kPath));
  EXPECT_TRUE(env_.DurableContents(kPath).empty());
  EXPECT_TRUE(env_.Paths().empty());
  EXPECT_EQ(env_.counters().removes, 1u);
}

// --- held by another process ---------------------------------------------------------------------

TEST_F(FaultyEnvTest, AFileHeldElsewhereIsBusyUntilLetGo) {
  env_.SetContents(kPath, kTen);
  env_.HoldElsewhere(kPath, true);
  // Holding a path where nothing exists is allowed and does not hide that: opening it below still
  // gives NotFound, not Busy.
  env_.HoldElsewhere("missing", true);
  OpenError error = OpenError::None;
  for (OpenMode mode : {OpenMode::ReadOnly, OpenMode::ReadWrite}) {
    EXPECT_EQ(env_.OpenExisting(kPath, mode, error), nullptr);
    EXPECT_EQ(error, OpenError::Busy);
  }
  EXPECT_FALSE(env_.RemoveFile(kPath));
  // The file exists, so CreateNew reports Exists even though the path is held elsewhere.
  EXPECT_EQ(env_.CreateNew(kPath, nullptr, 0, error), nullptr);
  EXPECT_EQ(error, OpenError::Exists);
  EXPECT_EQ(env_.OpenExisting("missing", OpenMode::ReadOnly, error), nullptr);
  EXPECT_EQ(error, OpenError::NotFound);
  EXPECT_EQ(env_.Contents(kPath), kTen);

  env_.HoldElsewhere(kPath, false);
  EXPECT_NE(OpenWritable(), nullptr);
}

// A real Env finds its own holder first: waiting would not help then.
TEST_F(FaultyEnvTest, AHolderInThisEnvIsReportedBeforeOneElsewhere) {
  env_.SetContents(kPath, kTen);
  OpenError error;
  std::unique_ptr<File> reader = env_.OpenExisting(kPath, OpenMode::ReadOnly, error);
  ASSERT_NE(reader, nullptr);
  env_.HoldElsewhere(kPath, true);
  // Read-write clashes with the reader already open in this env, so HeldHere wins over the outside
  // holder. A second read-only open passes that check, and only then does the outside hold give
  // Busy.
  EXPECT_EQ(env_.OpenExisting(kPath, OpenMode::ReadWrite, error), nullptr);
  EXPECT_EQ(error, OpenError::HeldHere);
  EXPECT_EQ(env_.OpenExisting(kPath, OpenMode::ReadOnly, error), nullptr);  // readers share
  EXPECT_EQ(error, OpenError::Busy);
}

// For 3 sleeps, tries 1 to 3 find the file busy and each is followed by a sleep. The third sleep
// releases the file, so try 4 opens it with the tick at 60. For 0 sleeps the first try succeeds.
// The limit of 10 tries ends the loop if the file is never released.
TEST_F(FaultyEnvTest, AWaiterGetsTheFileAfterTheSleepsTheHolderWasGiven) {
  for (uint64_t sleeps : {0u, 1u, 3u}) {
    SCOPED_TRACE("sleeps " + std::to_string(sleeps));
    FaultyEnv env;
    env.SetContents(kPath, kTen);
    env.SetContents("other", kTen);
    env.HoldElsewhere("other", true);
    env.ReleaseElsewhereAfterSleeps(kPath, sleeps);
    uint64_t tries = 0;
    std::unique_ptr<File> file;
    while (!file && tries < 10) {
      ++tries;
      OpenError error = OpenError::None;
      file = env.OpenExisting(kPath, OpenMode::ReadWrite, error);
      if (!file) {
        EXPECT_EQ(error, OpenError::Busy);
        env.SleepMilliseconds(20);
      }
    }
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(tries, sleeps + 1);
    EXPECT_EQ(env.counters().sleeps, sleeps);
    EXPECT_EQ(env.Tick(), 20u * sleeps);
    // A path held until let go is not let go by sleeping.
    OpenError error = OpenError::None;
    EXPECT_EQ(env.OpenExisting("other", OpenMode::ReadOnly, error), nullptr);
    EXPECT_EQ(error, OpenError::Busy);
  }
}

// --- the crash -----------------------------------------------------------------------------------

// One call of each kind, in the order the crash test makes them, whether it counts as a change
// for CrashAfter, and what it returns while the env is alive.
struct CrashCall {
  const char* name;
  // Says whether the call counts, not whether it succeeds: a refused remove is a change as well.
  bool isChange;
  bool result;
  std::function<bool(FaultyEnv&, File&)> call;
};

// The order matters. "other" has to be opened before it is removed, and the pending list differs
// between crash points: one change after Write, two after SetEnd, none after Flush, one again
// after the second Write. A call wrongly let through after the crash is thus likely to show in
// what the test compares.
const CrashCall kCrashCalls[] = {
    {"Read", false, true,
     [](FaultyEnv&, File& f) {
       uint8_t b[2];
       return f.ReadAt(0, b, 2);
     }},
    {"Write", true, true, [](FaultyEnv&, File& f) { return f.WriteAt(10, kTen.data(), 2); }},
    {"GetSize", false, true,
     [](FaultyEnv&, File& f) {
       uint32_t size;
       return f.GetSize(size);
     }},
    {"SetEnd", true, true, [](FaultyEnv&, File& f) { return f.SetEnd(11); }},
    {"Flush", true, true, [](FaultyEnv&, File& f) { return f.Flush(); }},
    {"Open", false, true,
     [](FaultyEnv& env, File&) {
       OpenError error;
       return env.OpenExisting("other", OpenMode::ReadOnly, error) != nullptr;
     }},
    {"Create", true, true,
     [](FaultyEnv& env, File&) {
       OpenError error;
       return env.CreateNew("new", kTen.data(), 3, error) != nullptr;
     }},
    {"failing Remove", true, false,
     [](FaultyEnv& env, File&) { return env.RemoveFile(kPath); }},  // held: refused
    {"Remove", true, true, [](FaultyEnv& env, File&) { return env.RemoveFile("other"); }},
    {"second Write", true, true, [](FaultyEnv&, File& f) { return f.WriteAt(0, kTen.data(), 1); }},
};

// For every n: the n-th change still happens, and from then on every call fails and nothing
// changes, not even a counter.
TEST_F(FaultyEnvTest, CrashAfterLetsTheNthChangeHappenAndFailsEverythingAfterIt) {
  // Taken from the table, so a new row is covered without touching the loop. The rows now give 7
  // changes, and n runs from 1 to 7.
  uint64_t changes = 0;
  for (const CrashCall& c : kCrashCalls) changes += c.isChange ? 1 : 0;
  for (uint64_t n = 1; n <= changes; ++n) {
    SCOPED_TRACE("crash after " + std::to_string(n));
    FaultyEnv env;
    env.SetContents(kPath, kTen);
    env.SetContents("other", kTen);
    OpenError error;
    std::unique_ptr<File> file = env.OpenExisting(kPath, OpenMode::ReadWrite, error);
    ASSERT_NE(file, nullptr);
    env.CrashAfter(n);
    // Keeps counting table rows after the crash as well, so changed >= n stays true to the end.
    // With n = 2 the env must be alive after Write and GetSize and dead from SetEnd on.
    uint64_t changed = 0;
    std::vector<std::string> paths;
    Bytes contents;
    std::vector<FaultyEnv::PendingOp> pending;
    FaultyEnv::Counters counters;
    for (const CrashCall& c : kCrashCalls) {
      SCOPED_TRACE(c.name);
      // Read before the call, because the n-th change must still return its normal result and only
      // the calls after it must fail.
      bool dead = env.Crashed();
      EXPECT_EQ(c.call(env, *file), dead ? false : c.result);
      changed += c.isChange ? 1 : 0;
      EXPECT_EQ(env.Crashed(), changed >= n);
      // True once in each round, right after the n-th change. What is saved here is the state that
      // the remaining calls must leave alone; the inspections still work on a dead env.
      if (!dead && env.Crashed()) {
        paths = env.Paths();
        contents = env.Contents(kPath);
        pending = env.PendingOps(kPath);
        counters = env.counters();
      }
    }
    EXPECT_EQ(env.Paths(), paths);
    EXPECT_EQ(env.Contents(kPath), contents);
    EXPECT_EQ(env.PendingOps(kPath).size(), pending.size());
    // Without ResetCounters these counters only grow, so comparing their sum is enough to catch a
    // later call that was still counted.
    EXPECT_EQ(env.counters().writes + env.counters().reads + env.counters().opens,
              counters.writes + counters.reads + counters.opens);
  }
}

TEST_F(FaultyEnvTest, CrashAfterZeroDiesAtOnceButTimeGoesOn) {
  env_.SetContents(kPath, kTen);
  // With 0 no change is let through: the env is dead before any call is made.
  env_.CrashAfter(0);
  EXPECT_TRUE(env_.Crashed());
  OpenError error = OpenError::None;
  EXPECT_EQ(env_.OpenExisting(kPath, OpenMode::ReadOnly, error), nullptr);
  EXPECT_EQ(error, OpenError::Other);
  error = OpenError::None;
  EXPECT_EQ(env_.CreateNew("new", nullptr, 0, error), nullptr);
  EXPECT_EQ(error, OpenError::Other);
  EXPECT_FALSE(env_.RemoveFile(kPath));
  EXPECT_EQ(env_.Paths(), std::vector<std::string>({kPath}));
  env_.SleepMilliseconds(7);
  EXPECT_EQ(env_.Tick(), 7u);
}

// What a test builds the disk states at the crash from: the last flushed image, and the changes
// after it, of which any may or may not have reached the disk.
TEST_F(FaultyEnvTest, AfterTheCrashTheDurableImageAndPendingChangesStayAsTheyWere) {
  env_.SetContents(kPath, kTen);
  std::unique_ptr<File> file = OpenWritable();
  ASSERT_TRUE(file->WriteAt(0, kTen.data() + 5, 2));
  ASSERT_TRUE(file->Flush());
  ASSERT_TRUE(file->WriteAt(8, kTen.data(), 4));
  // Counts from here, so the two writes and the flush above do not use it up, and the SetEnd below
  // is the one change still let through.
  env_.CrashAfter(1);
  ASSERT_TRUE(file->SetEnd(9));  // the last change before the crash
  // A flush on the dead env must not turn the pending changes into durable ones, or the test would
  // lose the states it wants to build. FlushCount therefore stays at 1.
  EXPECT_FALSE(file->Flush());
  EXPECT_FALSE(file->WriteAt(0, kTen.data(), 1));

  // Only the first write, '5' and '6' at offset 0, was flushed. The later write at 8 and the cut
  // to 9 remain as two changes to replay: applying both to this image gives "562345670", applying
  // only the cut gives "562345678".
  EXPECT_EQ(env_.DurableContents(kPath), Bytes({'5', '6', '2', '3', '4', '5', '6', '7', '8', '9'}));
  std::vector<FaultyEnv::PendingOp> pending = env_.PendingOps(kPath);
  ASSERT_EQ(pending.size(), 2u);
  EXPECT_EQ(pending[0].offset, 8u);
  EXPECT_EQ(pending[0].bytes, Bytes({'0', '1', '2', '3'}));
  EXPECT_TRUE(pending[1].isSetEnd);
  EXPECT_EQ(pending[1].newSize, 9u);
  EXPECT_EQ(env_.FlushCount(), 1u);
}

}  // namespace

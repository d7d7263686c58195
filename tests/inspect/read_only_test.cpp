// The read-only promise: no read-only command creates a missing file or writes a byte of an
// existing one, whatever it holds; they share the file with other readers and stand back for a
// writer. And no file, however damaged, makes a command crash, hang or give an unknown status.
#include <gtest/gtest.h>

#include "store/pager/rollback_journal.h"
#include "tests/inspect/inspect_test_util.h"

namespace inspect_test {
namespace {

using store_test::MakeImage;
using store_test::Rec;
using support::FaultyEnv;

const std::vector<std::vector<std::string>> kReadOnlyCommands = {
    {"list"}, {"list", "--format", "tsv"}, {"list", "--format", "json"}, {"check"}, {"stat"},
    {"dump"},
};

std::string Joined(const std::vector<std::string>& args) {
  std::string text;
  for (const std::string& a : args) text += a + " ";
  return text;
}

TEST(ReadOnly, AMissingFileIsNotCreated) {
  for (const auto& args : kReadOnlyCommands) {
    SCOPED_TRACE(Joined(args));
    FaultyEnv env;
    const Result r = Inspect(env, args);
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "tarvenix-inspect: svcmgr.ini: does not exist\n");
    EXPECT_FALSE(env.Exists(kPath));
    EXPECT_EQ(env.counters().creates, 0u);
  }
}

TEST(ReadOnly, NoCommandWritesAByteOfAnyFile) {
  Bytes overlapping = MakeImage(20, {{16, 0, {Rec(1, 260, 193), Rec(2, 300, 193)}}}, 493);
  const Bytes images[] = {
      StoreOf({{1, Entry("a")}, {2, Entry("b")}}),
      MakeImage(20, {{16, 260, {}}, {260, 504, {}}, {504, 0, {}}}, 748),  // compaction would cut
      MakeImage(20, {{16, 260, {}}, {260, 16, {}}}, 504),                 // loops
      overlapping,
      Bytes(),
      Bytes(100, 0xFF),
  };
  for (const auto& args : kReadOnlyCommands) {
    for (const Bytes& image : images) {
      SCOPED_TRACE(Joined(args) + std::to_string(image.size()));
      FaultyEnv env;
      env.SetContents(kPath, image);
      env.ResetCounters();
      Inspect(env, args);
      EXPECT_EQ(env.Contents(kPath), image);
      const FaultyEnv::Counters c = env.counters();
      EXPECT_EQ(c.writes, 0u);
      EXPECT_EQ(c.setEnds, 0u);
      EXPECT_EQ(c.flushes, 0u);
      EXPECT_EQ(c.creates, 0u);
    }
  }
}

// A journal left by a crash is obeyed as the next writer will obey it, without a byte of either
// file being written: the store is read as it was before the interrupted change, and one warning
// line says so, since what is shown is then not what the file holds.
TEST(ReadOnly, AStoreIsReadAsItsCrashJournalWillLeaveIt) {
  const Bytes before = StoreOf({{1, Entry("a")}});
  const Bytes after = StoreOf({{1, Entry("changed")}, {2, Entry("b")}});
  ASSERT_GT(after.size(), before.size());
  // The journal of a change that rewrote the first bytes of the store and grew it.
  const Bytes journal =
      rollback_journal::Encode(uint32_t(before.size()), {rollback_journal::SavedSpan{0, before}});
  FaultyEnv expected;
  expected.SetContents(kPath, before);
  for (const auto& args : kReadOnlyCommands) {
    SCOPED_TRACE(Joined(args));
    FaultyEnv env;
    env.SetContents(kPath, after);
    env.SetContents(rollback_journal::PathFor(kPath), journal);
    env.ResetCounters();
    const Result r = Inspect(env, args);
    const Result plain = Inspect(expected, args);
    EXPECT_EQ(r.status, plain.status);
    EXPECT_EQ(r.out, plain.out);
    EXPECT_EQ(r.err,
              "tarvenix-inspect: warning: svcmgr.ini: a change to it was cut short; shown as the "
              "next tarvenix run will put it back from svcmgr.ini-journal\n" +
                  plain.err);
    EXPECT_EQ(env.Contents(kPath), after);
    EXPECT_EQ(env.Contents(rollback_journal::PathFor(kPath)), journal);
    const FaultyEnv::Counters c = env.counters();
    EXPECT_EQ(c.writes + c.setEnds + c.flushes + c.creates + c.removes, 0u);
  }
}

// A journal file that holds no valid journal (its header cleared when its change took effect)
// puts nothing back: the store is shown as it is, with no warning.
TEST(ReadOnly, AJournalThatIsNoValidJournalIsNotTold) {
  const Bytes store = StoreOf({{1, Entry("a")}});
  const Bytes cleared(64, 0);
  FaultyEnv env;
  env.SetContents(kPath, store);
  FaultyEnv plainEnv;
  plainEnv.SetContents(kPath, store);
  for (const auto& args : kReadOnlyCommands) {
    SCOPED_TRACE(Joined(args));
    env.SetContents(rollback_journal::PathFor(kPath), cleared);
    const Result r = Inspect(env, args);
    const Result plain = Inspect(plainEnv, args);
    EXPECT_EQ(r.status, plain.status);
    EXPECT_EQ(r.out, plain.out);
    EXPECT_EQ(r.err, plain.err);
  }
}

// The commands of two stores tell it of the store it concerns, and go on with both.
TEST(ReadOnly, TheCommandsOfTwoStoresTellAJournalOfEither) {
  const Bytes before = StoreOf({{1, Entry("a")}});
  const Bytes after = StoreOf({{1, Entry("changed")}, {2, Entry("b")}});
  const Bytes journal =
      rollback_journal::Encode(uint32_t(before.size()), {rollback_journal::SavedSpan{0, before}});
  const std::string notice =
      "tarvenix-inspect: warning: branch.ini: a change to it was cut short; shown as the next "
      "tarvenix run will put it back from branch.ini-journal\n";
  FaultyEnv env;
  env.SetContents(kPath, before);
  env.SetContents("branch.ini", after);
  env.SetContents(rollback_journal::PathFor("branch.ini"), journal);
  env.ResetCounters();
  // branch.ini is read as before, the same store as svcmgr.ini: nothing differs, nothing merges.
  const Result diff = Inspect(env, {"diff", "svcmgr.ini", "branch.ini"});
  EXPECT_EQ(diff.status, 0);
  EXPECT_EQ(diff.err, notice);
  EXPECT_EQ(diff.out, "(no differences)\n");
  const Result preview = Inspect(env, {"merge-preview", "branch.ini"});
  EXPECT_EQ(preview.status, 0);
  EXPECT_EQ(preview.err, notice);
  EXPECT_EQ(env.Contents("branch.ini"), after);
  const FaultyEnv::Counters c = env.counters();
  EXPECT_EQ(c.writes + c.setEnds + c.flushes + c.creates + c.removes, 0u);
}

TEST(ReadOnly, SharesWithReadersAndStandsBackForAWriter) {
  FaultyEnv env;
  env.SetContents(kPath, StoreOf({{1, Entry("a")}}));
  platform::OpenError error;
  {
    auto reader = env.OpenExisting(kPath, platform::OpenMode::ReadOnly, error);
    ASSERT_TRUE(reader);
    EXPECT_EQ(Inspect(env, {"check"}).status, 0);
  }
  auto writer = env.OpenExisting(kPath, platform::OpenMode::ReadWrite, error);
  ASSERT_TRUE(writer);
  for (const auto& args : kReadOnlyCommands) {
    const Result r = Inspect(env, args);
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.err, "tarvenix-inspect: svcmgr.ini: is in use by a writer\n");
  }
}

// Every prefix of a sound store of two blocks, and every byte of it set to a few telling values:
// each command ends with one of its own statuses, check finds every cut, and a store that check
// passes can also be listed and dumped.
TEST(ReadOnly, NoDamageMakesACommandFailOutsideItsStatuses) {
  const Bytes sound = StoreOf({{1, Entry("a")}, {2, Entry("b")}, {3, Entry("c")}}, 2);
  ASSERT_EQ(VerifyStore(sound.data(), sound.size(), 0, store_test::kSignature).blocks, 2u);
  std::vector<Bytes> damaged;
  for (size_t size = 0; size < sound.size(); ++size) {
    damaged.push_back(Bytes(sound.begin(), sound.begin() + size));
  }
  const size_t cuts = damaged.size();
  for (size_t at = 0; at < sound.size(); ++at) {
    for (uint8_t value : {0x00, 0x01, 0x10, 0x80, 0xFF}) {
      if (sound[at] == value) continue;
      Bytes image = sound;
      image[at] = value;
      damaged.push_back(image);
    }
  }
  for (size_t n = 0; n < damaged.size(); ++n) {
    FaultyEnv env;
    env.SetContents(kPath, damaged[n]);
    const int check = Inspect(env, {"check"}).status;
    const int list = Inspect(env, {"list", "--format", "json"}).status;
    const int stat = Inspect(env, {"stat"}).status;
    const int dump = Inspect(env, {"dump"}).status;
    ASSERT_TRUE(check == 0 || check == 1) << "image " << n;
    if (n < cuts) {
      EXPECT_EQ(check, 1) << "cut to " << n << " bytes";
    }
    ASSERT_TRUE(list == 0 || list == 3) << "image " << n;
    ASSERT_TRUE(stat == 0 || stat == 3) << "image " << n;
    ASSERT_TRUE(dump == 0 || dump == 3) << "image " << n;
    if (check == 0) {
      EXPECT_EQ(list, 0) << "image " << n;
      EXPECT_EQ(dump, 0) << "image " << n;
    }
  }
}

}  // namespace
}  // namespace inspect_test

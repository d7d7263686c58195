// Creating, checking and opening store files; the open count, the block cache and closing after
// a failure.
#include <gtest/gtest.h>

#include "tests/store/store_test_util.h"

namespace store_test {
namespace {

using support::FaultyEnv;

// 260 bytes are the 16-byte header and one block of 20 entries: 20 * 12 + 4 = 244. The constructor
// opens the store itself, so the count already stands at 1.
TEST(StoreCreate, NewWritableStoreIsTheEmpty260ByteFile) {
  FaultyEnv env;
  TestStore store(env);
  EXPECT_TRUE(store.IsOpen());
  EXPECT_EQ(store.openCount, 1u);
  EXPECT_EQ(env.Contents(kPath), EmptyStoreImage());
  // The header's bytes, spelled out.
  const Bytes file = env.Contents(kPath);
  // Each header word is stored low byte first: the last two read as 20 entries per block and a
  // first block at offset 16, right behind the header.
  const Bytes header = {0x50, 0x78, 0x4C, 0x64, 0x11, 0x89, 0x34, 0xFE,
                        0x14, 0x00, 0x00, 0x00, 0x10, 0x00, 0x00, 0x00};
  EXPECT_EQ(Bytes(file.begin(), file.begin() + 16), header);
}

// Being read-only does not stop a store from creating a missing file, but it keeps the exclusive
// hold that creation took. Two read-only stores share a file only if it existed before the first
// one opened it.
TEST(StoreCreate, NewReadOnlyStoreIsTheSameFileAndHeldExclusively) {
  FaultyEnv env;
  TestStore store(env, /*readOnly=*/true);
  EXPECT_TRUE(store.IsOpen());
  EXPECT_EQ(env.Contents(kPath), EmptyStoreImage());
  // Just created: held like a writable store's file, even against readers.
  TestStore reader(env, /*readOnly=*/true);
  EXPECT_FALSE(reader.IsOpen());
  // Still refuses to write.
  const Bytes data = Pattern(10, 1);
  EXPECT_EQ(store.Add(data.data(), 10), FreeId);
  EXPECT_EQ(env.Contents(kPath), EmptyStoreImage());
}

TEST(StoreCreate, ANewFileAppearsWholeAndDurable) {
  FaultyEnv env;
  TestStore store(env);
  EXPECT_EQ(env.counters().creates, 1u);
  EXPECT_EQ(env.DurableContents(kPath), EmptyStoreImage());
  // With no operation left pending, a crash straight after creation would still find the whole
  // empty store on disk.
  EXPECT_TRUE(env.PendingOps(kPath).empty());
}

// A block takes 12 bytes per entry plus 4. With 0x15555555 entries that is 0xFFFFFFFC + 4 = 2^32,
// one more than 32 bits hold; with 0 entries a block could store nothing. The count is refused
// before any file appears.
TEST(StoreCreate, RefusesToCreateWithAnUnusableEntryCount) {
  for (uint32_t entries : {0u, 0x15555555u}) {
    FaultyEnv env;
    TestStore store(env, false, true, entries);
    EXPECT_FALSE(store.IsOpen()) << entries;
    EXPECT_FALSE(env.Exists(kPath)) << entries;
  }
}

struct RefusedFile {
  const char* what;
  Bytes bytes;
};

class StoreRefusesFile : public ::testing::TestWithParam<RefusedFile> {};

// ListIds returns 0 for an empty store as well as for a failed open, so the untouched bytes and
// the zero write and resize counters are what prove the refusal.
TEST_P(StoreRefusesFile, AndLeavesItByteForByte) {
  for (bool readOnly : {false, true}) {
    FaultyEnv env;
    env.SetContents(kPath, GetParam().bytes);
    TestStore store(env, readOnly);
    EXPECT_FALSE(store.IsOpen());
    EXPECT_EQ(store.openCount, 0u);
    // Every later operation tries again and fails the same way, writing nothing.
    EXPECT_EQ(store.ListIds(nullptr, 0, 0, 0xFFFFFFFE), 0u);
    const Bytes data = Pattern(5, 3);
    EXPECT_EQ(store.Add(data.data(), 5), FreeId);
    store.Compact();
    EXPECT_EQ(env.Contents(kPath), GetParam().bytes);
    EXPECT_EQ(env.counters().writes, 0u);
    EXPECT_EQ(env.counters().setEnds, 0u);
  }
}

Bytes Prefix(Bytes image, size_t length) {
  image.resize(length);
  return image;
}

// Overwrites four bytes at `at`, which must lie at least four bytes before the image's end. The
// image is taken by value, so the caller's stays as it was. In the header, offset 0 holds the
// signature, 4 the magic, 8 the entries per block and 12 the first block's offset.
Bytes WithWord(Bytes image, size_t at, uint32_t value) {
  StoreU32(image.data() + at, value);
  return image;
}

// Each image breaks one rule of the header or the size. 0x10000000 entries give a block of
// 3,221,225,476 bytes, which fits 32 bits but not the file; a first block at 17 would end at 17 +
// 244 = 261, one byte past the end. The text is 20 bytes long, so it is not refused for lacking a
// full header.
INSTANTIATE_TEST_SUITE_P(
    Damaged, StoreRefusesFile,
    ::testing::Values(
        RefusedFile{"empty", {}}, RefusedFile{"short", Bytes(15, 0x11)},
        RefusedFile{"wrong magic", WithWord(EmptyStoreImage(), 4, 0xFE348912)},
        RefusedFile{"wrong signature", WithWord(EmptyStoreImage(), 0, 0x41424344)},
        RefusedFile{"text", Bytes({'[',  's',  'v', 'c', ']', '\r', '\n', 'a', '=', '1',
                                   '\r', '\n', 'b', '=', '2', '\r', '\n', 'c', '=', '3'})},
        RefusedFile{"zero entries per block", WithWord(EmptyStoreImage(), 8, 0)},
        RefusedFile{"block size beyond 32 bits", WithWord(EmptyStoreImage(), 8, 0x15555555)},
        RefusedFile{"huge entry count", WithWord(EmptyStoreImage(), 8, 0x10000000)},
        RefusedFile{"first block at 0", WithWord(EmptyStoreImage(), 12, 0)},
        RefusedFile{"first block inside the header", WithWord(EmptyStoreImage(), 12, 8)},
        RefusedFile{"first block past the end", WithWord(EmptyStoreImage(), 12, 17)},
        RefusedFile{"cut short while created", Prefix(EmptyStoreImage(), 200)}),
    [](const ::testing::TestParamInfo<RefusedFile>& instance) {
      // gtest accepts only letters, digits and underscores in a parameter's name, so "first block
      // at 0" becomes "first_block_at_0". Two labels must not become equal this way, since names
      // have to be unique.
      std::string name = instance.param.what;
      for (char& c : name) c = isalnum(static_cast<unsigned char>(c)) ? c : '_';
      return name;
    });

// The constructor asks for 20 entries but the file says 10, and the file wins: blocks are 10 * 12
// + 4 = 124 bytes, and 16 + 124 = 140 is the whole file.
TEST(StoreOpen, TakesTheEntryCountFromTheHeader) {
  FaultyEnv env;
  env.SetContents(kPath, MakeImage(10, {{16, 0, {}}}, 140));
  TestStore store(env, false, true, 20);
  ASSERT_TRUE(store.IsOpen());
  EXPECT_EQ(store.entriesPerBlock, 10u);
  EXPECT_EQ(store.blockSize, 124u);
  EXPECT_EQ(env.Contents(kPath), MakeImage(10, {{16, 0, {}}}, 140));
}

TEST(StoreOpen, NestedOpensCountAndTheFileStaysOpenBetweenOperations) {
  FaultyEnv env;
  TestStore store(env);
  // The constructor has just created the file; clearing the counters lets the later check for zero
  // opens and creates cover only the nested calls.
  env.ResetCounters();
  EXPECT_EQ(store.Open(), 1);
  EXPECT_EQ(store.openCount, 2u);
  EXPECT_EQ(store.Close(), 1);
  EXPECT_EQ(store.openCount, 1u);
  store.ListIds(nullptr, 0, 0, 0xFFFFFFFE);
  EXPECT_EQ(store.openCount, 1u);
  EXPECT_TRUE(store.IsOpen());
  EXPECT_EQ(env.counters().opens + env.counters().creates, 0u);

  EXPECT_EQ(store.Close(), 1);
  EXPECT_FALSE(store.IsOpen());
  EXPECT_TRUE(store.block.empty());
  // A Close without a matching Open reports 0 and leaves the count at 0 instead of wrapping below
  // it.
  EXPECT_EQ(store.Close(), 0);
  EXPECT_EQ(store.openCount, 0u);
}

TEST(StoreOpen, AFailureClosesTheFileAndTheNextOpenStartsAgain) {
  FaultyEnv env;
  TestStore store(env);
  ASSERT_EQ(store.Open(), 1);  // openCount 2
  env.FailNth(FaultyEnv::Op::Read, 1);
  // 16 + 244 = 260 is not the cached block's offset, so the cache cannot answer this load.
  EXPECT_EQ(store.LoadBlock(store.firstBlockOffset + 244), 0);
  EXPECT_FALSE(store.IsOpen());
  EXPECT_EQ(store.openCount, 2u);
  EXPECT_EQ(store.Close(), 1);  // counts down, closes nothing
  EXPECT_EQ(store.openCount, 1u);

  // The next operation's Open reopens with count 1 and its Close closes the file again; the
  // first block is read anew even though it was the cached one.
  env.ResetCounters();
  EXPECT_EQ(store.Exists(1234), 0);
  EXPECT_GE(env.counters().opens, 1u);
  EXPECT_GE(env.counters().reads, 1u);  // read again from the file
  EXPECT_FALSE(store.IsOpen());
  // The count was 1 before Exists. Had its Open added to that instead of starting again at 1, its
  // Close would have left 1 and the file open.
  EXPECT_EQ(store.openCount, 0u);
}

// The cached offset outlives CloseFile, so loadedBlockOffset alone does not show that a block can
// be used: loading and saving also need the file open.
TEST(StoreCache, LoadOfTheCachedBlockDoesNoIoAndFailsWhenClosed) {
  FaultyEnv env;
  TestStore store(env);
  env.ResetCounters();
  EXPECT_EQ(store.LoadBlock(16), 1);
  EXPECT_EQ(env.counters().reads, 0u);
  store.CloseFile();
  EXPECT_EQ(store.LoadBlock(16), 0);
  EXPECT_EQ(store.loadedBlockOffset, 16u);
  EXPECT_EQ(store.SaveBlock(), 0);
}

TEST(StoreCache, InitBlockWritesAnEmptyBlockAndCachesIt) {
  FaultyEnv env;
  TestStore store(env);
  ASSERT_EQ(store.BeginTransaction(), 1);
  // A cursor other than 0 shows that InitBlock resets it, as a position in the previous block
  // means nothing in the new one.
  store.cursor = 7;
  EXPECT_EQ(store.InitBlock(260), 1);
  EXPECT_EQ(store.cursor, 0u);
  EXPECT_EQ(store.loadedBlockOffset, 260u);
  EXPECT_EQ(store.CommitTransaction(), 1);
  const Bytes file = env.Contents(kPath);
  // The new block starts where the 260-byte file ended, so the commit grows it to 260 + 244 = 504
  // bytes.
  ASSERT_EQ(file.size(), 504u);
  const Bytes empty = EmptyStoreImage();
  EXPECT_EQ(Bytes(file.begin() + 260, file.end()), Bytes(empty.begin() + 16, empty.end()));
}

TEST(StoreOpen, DestroyingAStoreClosedByAFailureLeavesTheFileFree) {
  FaultyEnv env;
  {
    TestStore store(env);
    store.CloseFile();
  }
  TestStore again(env);
  EXPECT_TRUE(again.IsOpen());
}

TEST(StoreShareModes, TwoStoresOnOneFileExcludeEachOtherAsTheModesSay) {
  struct Case {
    bool firstReadOnly, secondReadOnly, secondOpens;
  };
  for (const Case& c : {Case{false, false, false}, Case{false, true, false},
                        Case{true, false, false}, Case{true, true, true}}) {
    FaultyEnv env;
    // The file has to exist beforehand: a read-only store that created it would hold it
    // exclusively, and the case of two readers would fail.
    env.SetContents(kPath, EmptyStoreImage());
    TestStore first(env, c.firstReadOnly);
    ASSERT_TRUE(first.IsOpen());
    TestStore second(env, c.secondReadOnly);
    EXPECT_EQ(second.IsOpen(), c.secondOpens) << c.firstReadOnly << " then " << c.secondReadOnly;
    // A store refused for sharing never touches the file.
    EXPECT_EQ(env.Contents(kPath), EmptyStoreImage());
  }
}

// A sharing refusal must be told apart from a missing file. If it led to creation, record 7 and
// its 3 bytes at offset 260 would be replaced by an empty store.
TEST(StoreOpen, AHeldFileIsNeverCreatedAnew) {
  FaultyEnv env;
  const Bytes original = MakeImage(20, {{16, 0, {Rec(7, 260, 3)}}}, 263);
  env.SetContents(kPath, original);
  TestStore holder(env);
  TestStore other(env);
  EXPECT_FALSE(other.IsOpen());
  EXPECT_EQ(env.counters().creates, 0u);
  EXPECT_EQ(env.Contents(kPath), original);
}

TEST(StoreOpen, AnOpenThatFailsForAnyOtherReasonCreatesNothing) {
  FaultyEnv env;
  env.SetContents(kPath, EmptyStoreImage());
  env.FailNth(FaultyEnv::Op::Open, 1);
  TestStore store(env);
  EXPECT_FALSE(store.IsOpen());
  EXPECT_EQ(env.counters().creates, 0u);
  EXPECT_EQ(env.Contents(kPath), EmptyStoreImage());
}

TEST(StoreCreate, AFailedCreateLeavesNoFile) {
  FaultyEnv env;
  env.FailNth(FaultyEnv::Op::Create, 1);
  // Opening is put off so that the test sees the result of the Open that meets the failing create.
  TestStore store(env, false, /*openNow=*/false);
  EXPECT_EQ(store.Open(), 0);
  EXPECT_FALSE(store.IsOpen());
  EXPECT_EQ(store.openCount, 0u);
  EXPECT_FALSE(env.Exists(kPath));
  // The next try creates it.
  EXPECT_EQ(store.ListIds(nullptr, 0, 0, 0xFFFFFFFE), 0u);
  // ListIds opens the store itself, and only the first create was set to fail, so this one
  // succeeds and lists no records.
  EXPECT_EQ(env.Contents(kPath), EmptyStoreImage());
}

}  // namespace
}  // namespace store_test

// Damaged files: a chain that leads back to a block already passed is refused at open, never
// changed, and no scan runs forever; free extents that point behind the end of the file never
// make the store grow the file to them.
#include <gtest/gtest.h>

#include "tests/store/store_test_util.h"

namespace store_test {
namespace {

using support::FaultyEnv;

TEST(DamagedChain, ALoopingChainIsRefusedAndLeftUnchanged) {
  const Bytes loops[] = {
      MakeImage(20, {{16, 16, {Rec(1, 260, 4)}}}, 264),                  // a block naming itself
      MakeImage(20, {{16, 264, {Rec(1, 260, 4)}}, {264, 16, {}}}, 508),  // two blocks in a circle
      MakeImage(20, {{16, 264, {}}, {264, 264, {Free(600, 4)}}}, 604),   // the loop further on
  };
  for (const Bytes& image : loops) {
    for (bool readOnly : {false, true}) {
      FaultyEnv env;
      env.SetContents(kPath, image);
      TestStore store(env, readOnly);
      EXPECT_FALSE(store.IsOpen());
      EXPECT_EQ(store.ListIds(nullptr, 0, 0, 0xFFFFFFFE), 0u);
      const Bytes data = Pattern(4, 1);
      EXPECT_EQ(store.Add(data.data(), 4), FreeId);
      EXPECT_EQ(store.Update(1, data.data(), 4), 0);
      EXPECT_EQ(store.Delete(1), 0);
      store.Compact();
      EXPECT_EQ(env.Contents(kPath), image);
      EXPECT_EQ(env.counters().writes, 0u);
    }
  }
}

TEST(DamagedExtents, AFreeRunBehindTheEndIsDroppedWithoutGrowingTheFile) {
  FaultyEnv env;
  env.SetContents(kPath, MakeImage(20, {{16, 0, {Rec(1, 260, 4), Free(1 << 20, 10)}}}, 264));
  { TestStore store(env); }  // compacts, and commits that when closed
  const Bytes file = env.Contents(kPath);
  EXPECT_EQ(file.size(), 264u);
  EXPECT_EQ(EntryIn(file, 16, 0), Rec(1, 260, 4));
  EXPECT_EQ(EntryIn(file, 16, 1), Empty());
}

TEST(DamagedExtents, SpaceIsNeverTakenFromAnExtentBehindTheEnd) {
  FaultyEnv env;
  idCounter = 0;
  env.SetTick(50);
  env.SetContents(kPath, MakeImage(20, {{16, 0, {Rec(1, 260, 4), Free(1 << 20, 300)}}}, 264));
  TestStore store(env, false, /*openNow=*/false);
  const Bytes data = Pattern(193, 2);
  ASSERT_EQ(store.Add(data.data(), 193), 50u);
  const Bytes file = env.Contents(kPath);
  EXPECT_EQ(file.size(), 264u + 193u);
  EXPECT_EQ(EntryIn(file, 16, 1), Free(1 << 20, 300));
  EXPECT_EQ(EntryIn(file, 16, 2), Rec(50, 264, 193));
}

TEST(DamagedChain, ALongValidChainIsNotMistakenForALoop) {
  FaultyEnv env;
  // Blocks of one entry, laid end to end: as many blocks as the file has room for.
  std::vector<ImageBlock> blocks;
  for (uint32_t k = 0; k < 30; ++k) {
    blocks.push_back({16 + 16 * k, k == 29 ? 0 : 16 + 16 * (k + 1), {Rec(k + 1, 496 + k, 1)}});
  }
  env.SetContents(kPath, MakeImage(1, blocks, 526));
  TestStore store(env, true, true, 1);
  ASSERT_TRUE(store.IsOpen());
  EXPECT_EQ(store.ListIds(nullptr, 0, 0, 0xFFFFFFFE), 30u);
}

}  // namespace
}  // namespace store_test

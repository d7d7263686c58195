// Files whose chain leads back to a block already passed: refused at open, never changed, and
// no scan runs forever.
#include <gtest/gtest.h>

#include "tests/store/store_test_util.h"

namespace store_test {
namespace {

using platform::MemoryEnv;

TEST(DamagedChain, ALoopingChainIsRefusedAndLeftUnchanged) {
  const Bytes loops[] = {
      MakeImage(20, {{16, 16, {Rec(1, 260, 4)}}}, 264),                  // a block naming itself
      MakeImage(20, {{16, 264, {Rec(1, 260, 4)}}, {264, 16, {}}}, 508),  // two blocks in a circle
      MakeImage(20, {{16, 264, {}}, {264, 264, {Free(600, 4)}}}, 604),    // the loop further on
  };
  for (const Bytes& image : loops) {
    for (bool readOnly : {false, true}) {
      MemoryEnv env;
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

TEST(DamagedChain, ALongValidChainIsNotMistakenForALoop) {
  MemoryEnv env;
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

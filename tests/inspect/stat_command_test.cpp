// stat: the counts of a sound store, and what the real compaction, run on a copy, would give
// back: surplus blocks, free space at the end, and a store that cannot be compacted at all.
#include <gtest/gtest.h>

#include "tests/inspect/inspect_test_util.h"

namespace inspect_test {
namespace {

using store_test::Free;
using store_test::MakeImage;
using store_test::Rec;
using support::FaultyEnv;

Result StatOf(const Bytes& image) {
  FaultyEnv env;
  env.SetContents(kPath, image);
  return Inspect(env, {"stat"});
}

std::string CompactionLine(const std::string& out) {
  const size_t at = out.find("compaction:");
  return at == std::string::npos ? "" : out.substr(at, out.find('\n', at) - at);
}

TEST(StatCommand, CountsOfASoundStore) {
  const Result r = StatOf(StoreOf({{1, Entry("a")}, {2, Entry("b")}}));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out,
            "file:           svcmgr.ini\n"
            "file size:      646 bytes\n"
            "entries/block:  20\n"
            "blocks:         1\n"
            "records:        2 (386 bytes)\n"
            "free extents:   0 (0 bytes)\n"
            "empty slots:    18\n"
            "problems:       0\n"
            "compaction:     shrinks the file by 0 bytes, releases 0 blocks\n");
}

TEST(StatCommand, CompactionGainComesFromTheRealCompaction) {
  const struct {
    const char* name;
    Bytes image;
    std::string line;
  } cases[] = {
      // Three empty blocks end to end: two are released and the file is cut back to one block.
      {"surplus blocks", MakeImage(20, {{16, 260, {}}, {260, 504, {}}, {504, 0, {}}}, 748),
       "compaction:     shrinks the file by 488 bytes, releases 2 blocks"},
      {"free space at the end", MakeImage(20, {{16, 0, {Rec(1, 260, 4), Free(264, 100)}}}, 364),
       "compaction:     shrinks the file by 100 bytes, releases 0 blocks"},
      {"free space inside", MakeImage(20, {{16, 0, {Free(260, 100), Rec(1, 360, 4)}}}, 364),
       "compaction:     shrinks the file by 0 bytes, releases 0 blocks"},
      {"a chain that loops", MakeImage(20, {{16, 260, {}}, {260, 16, {}}}, 504),
       "compaction:     not possible: the store refuses to be opened for writing"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Result r = StatOf(c.image);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(CompactionLine(r.out), c.line);
  }
}

TEST(StatCommand, FreeSpaceAndProblemsAreCounted) {
  const Result r =
      StatOf(MakeImage(20, {{16, 0, {Free(260, 10), Free(270, 6), Rec(1, 276, 200)}}}, 300));
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(Contains(r.out, "free extents:   2 (16 bytes)\n"));
  EXPECT_TRUE(Contains(r.out, "empty slots:    17\n"));
  EXPECT_TRUE(Contains(r.out, "problems:       1\n"));  // the record reaches past the end
  EXPECT_TRUE(Contains(r.err, "warning: svcmgr.ini has 1 problem"));
}

}  // namespace
}  // namespace inspect_test

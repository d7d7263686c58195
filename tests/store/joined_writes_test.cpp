// The commit's runs reach the file with one write for each stretch of touching runs (up to a
// bound), and as they are where a gap lies between them.
#include "store/pager/joined_writes.h"

#include <gtest/gtest.h>

#include "tests/support/faulty_env.h"

namespace {

using Bytes = std::vector<uint8_t>;

TEST(WriteJoined, TouchingRunsShareAWriteUpToTheBoundAndGapsSplitThem) {
  // Runs over separate buffers, as pending pages are: [offset, length) each.
  struct Piece {
    uint32_t offset;
    uint32_t length;
  };
  struct Case {
    const char* what;
    std::vector<Piece> pieces;
    uint64_t writes;
  };
  const uint32_t K = 1024;
  const Case cases[] = {
      {"one run", {{100, 50}}, 1},
      {"three touching runs", {{K - 10, 10}, {K, K}, {2 * K, 30}}, 1},
      {"a gap between two runs", {{0, 10}, {11, 10}}, 2},
      {"touching runs past 64 KiB", std::vector<Piece>(), 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<Piece> pieces = c.pieces;
    if (pieces.empty()) {
      for (uint32_t page = 0; page < 100; ++page) pieces.push_back(Piece{page * K, K});
    }
    const uint32_t size = pieces.back().offset + pieces.back().length + 7;
    Bytes expected(size, 0xAB);
    std::vector<Bytes> buffers;
    std::vector<PendingWrites::Run> runs;
    for (const Piece& piece : pieces) {
      buffers.emplace_back(piece.length);
      for (uint32_t i = 0; i < piece.length; ++i) {
        buffers.back()[i] = static_cast<uint8_t>(piece.offset + i * 3);
      }
      std::copy(buffers.back().begin(), buffers.back().end(), expected.begin() + piece.offset);
    }
    for (size_t k = 0; k < pieces.size(); ++k) {
      runs.push_back(PendingWrites::Run{pieces[k].offset, buffers[k].data(), pieces[k].length});
    }
    support::FaultyEnv env;
    env.SetContents("f", Bytes(size, 0xAB));
    platform::OpenError error;
    std::unique_ptr<platform::File> file =
        env.OpenExisting("f", platform::OpenMode::ReadWrite, error);
    ASSERT_TRUE(file);
    env.ResetCounters();
    ASSERT_TRUE(WriteJoined(*file, runs));
    EXPECT_EQ(env.counters().writes, c.writes);
    EXPECT_EQ(env.Contents("f"), expected);
  }
}

TEST(WriteJoined, AFailedWriteEndsIt) {
  support::FaultyEnv env;
  env.SetContents("f", Bytes(100, 0));
  platform::OpenError error;
  std::unique_ptr<platform::File> file =
      env.OpenExisting("f", platform::OpenMode::ReadWrite, error);
  ASSERT_TRUE(file);
  const Bytes a(10, 1), b(10, 2);
  const std::vector<PendingWrites::Run> runs = {{0, a.data(), 10}, {50, b.data(), 10}};
  env.FailNth(support::FaultyEnv::Op::Write, 1);
  EXPECT_FALSE(WriteJoined(*file, runs));
  EXPECT_EQ(env.Contents("f"), Bytes(100, 0)) << "nothing after the failed write";
}

}  // namespace

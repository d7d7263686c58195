// The commit's runs reach the file with one write for each stretch of runs that touch or lie
// less than a page apart (up to a bound), the bytes between them as the gap reader gives them.
#include "store/pager/joined_writes.h"

#include <gtest/gtest.h>

#include "tests/support/faulty_env.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Runs over separate buffers, as pending pages are: [offset, length) each.
struct Piece {
  uint32_t offset;
  uint32_t length;
};

struct Written {
  bool ok;
  uint64_t writes;
  int gapReads;
  Bytes contents;
  Bytes expected;
};

// Writes the pieces (each filled with its own pattern) over a file of 0xAB bytes, the gaps read
// from the file itself, with the gap reader failing when told to.
Written WritePieces(const std::vector<Piece>& pieces, bool failGaps = false) {
  const uint32_t size = pieces.back().offset + pieces.back().length + 7;
  Written out{false, 0, 0, {}, Bytes(size, 0xAB)};
  std::vector<Bytes> buffers;
  std::vector<PendingWrites::Run> runs;
  for (const Piece& piece : pieces) {
    buffers.emplace_back(piece.length);
    for (uint32_t i = 0; i < piece.length; ++i) {
      buffers.back()[i] = static_cast<uint8_t>(piece.offset + i * 3);
    }
    std::copy(buffers.back().begin(), buffers.back().end(), out.expected.begin() + piece.offset);
  }
  for (size_t k = 0; k < pieces.size(); ++k) {
    runs.push_back(PendingWrites::Run{pieces[k].offset, buffers[k].data(), pieces[k].length});
  }
  support::FaultyEnv env;
  env.SetContents("f", Bytes(size, 0xAB));
  platform::OpenError error;
  std::unique_ptr<platform::File> file =
      env.OpenExisting("f", platform::OpenMode::ReadWrite, error);
  EXPECT_TRUE(file);
  if (!file) return out;
  env.ResetCounters();
  out.ok = WriteJoined(*file, runs, [&](uint32_t at, uint8_t* bytes, uint32_t n) {
    ++out.gapReads;
    return !failGaps && file->ReadAt(at, bytes, n);
  });
  out.writes = env.counters().writes;
  out.contents = env.Contents("f");
  return out;
}

TEST(WriteJoined, CloseRunsShareAWriteUpToTheBoundAndWideGapsSplitThem) {
  struct Case {
    const char* what;
    std::vector<Piece> pieces;
    uint64_t writes;
    int gapReads;
  };
  const uint32_t K = 1024;
  std::vector<Piece> longStretch;
  for (uint32_t page = 0; page < 100; ++page) longStretch.push_back(Piece{page * K, K});
  const Case cases[] = {
      {"one run", {{100, 50}}, 1, 0},
      {"three touching runs", {{K - 10, 10}, {K, K}, {2 * K, 30}}, 1, 0},
      {"index blocks a few KiB apart", {{0, 244}, {4100, 244}, {8200, 244}}, 1, 2},
      {"a gap of a whole page", {{0, 10}, {4106, 10}}, 2, 0},
      {"a gap just short of a page", {{0, 10}, {4105, 10}}, 1, 1},
      {"touching runs past 64 KiB", longStretch, 2, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Written w = WritePieces(c.pieces);
    EXPECT_TRUE(w.ok);
    EXPECT_EQ(w.writes, c.writes);
    EXPECT_EQ(w.gapReads, c.gapReads);
    EXPECT_EQ(w.contents, w.expected);
  }
}

TEST(WriteJoined, AFailedGapReadOrWriteEndsIt) {
  const Written gapFailed = WritePieces({{0, 10}, {20, 10}}, true);
  EXPECT_FALSE(gapFailed.ok);
  EXPECT_EQ(gapFailed.writes, 0u);
  EXPECT_EQ(gapFailed.contents, Bytes(gapFailed.expected.size(), 0xAB));

  support::FaultyEnv env;
  env.SetContents("f", Bytes(10000, 0));
  platform::OpenError error;
  std::unique_ptr<platform::File> file =
      env.OpenExisting("f", platform::OpenMode::ReadWrite, error);
  ASSERT_TRUE(file);
  const Bytes a(10, 1), b(10, 2);
  const std::vector<PendingWrites::Run> runs = {{0, a.data(), 10}, {6000, b.data(), 10}};
  env.FailNth(support::FaultyEnv::Op::Write, 1);
  EXPECT_FALSE(WriteJoined(*file, runs, [](uint32_t, uint8_t*, uint32_t) { return true; }));
  EXPECT_EQ(env.Contents("f"), Bytes(10000, 0)) << "nothing after the failed write";
}

}  // namespace

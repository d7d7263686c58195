// The check's reads: it asks only for the header and the chain's blocks, a piece of bounded size
// at a time and never outside the file, so that its memory follows the index; any failed read
// makes the whole check fail; and positions near the end of the largest file are reckoned
// without wrapping.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "store/format/store_verifier.h"
#include "tests/store/store_test_util.h"

namespace {

using store_test::Bytes;
using store_test::Free;
using store_test::kSignature;
using store_test::MakeImage;
using store_test::Rec;

struct Read {
  uint64_t offset;
  uint32_t n;
};

// A reader over an image that notes every read and fails the failNth one (0: none).
StoreReader Recording(const Bytes& image, std::vector<Read>& reads, size_t failNth = 0) {
  return [&image, &reads, failNth](uint64_t offset, uint8_t* out, uint32_t n) {
    reads.push_back(Read{offset, n});
    if (reads.size() == failNth) return false;
    if (offset > image.size() || n > image.size() - offset) return false;
    std::memcpy(out, image.data() + offset, n);
    return true;
  };
}

// Two blocks, the first of 5000 entries (more than one read holds), records of many bytes.
struct TwoBlocks {
  uint32_t bigBlock = static_cast<uint32_t>(BlockSizeFor(5000));
  uint32_t second = 16 + bigBlock;
  uint32_t records = second + static_cast<uint32_t>(BlockSizeFor(5000));
  Bytes image = MakeImage(5000,
                          {{16, second, {Rec(1, records, 60000), Free(records + 60000, 9)}},
                           {second, 0, {Rec(2, records + 60009, 70000)}}},
                          records + 130009);
};

TEST(StoreVerifierReads, OnlyTheHeaderAndTheChainInBoundedPiecesInsideTheFile) {
  const TwoBlocks store;
  std::vector<Read> reads;
  StoreReport report;
  ASSERT_TRUE(
      VerifyStoreThrough(Recording(store.image, reads), store.image.size(), 0, kSignature, report));
  EXPECT_TRUE(report.problems.empty());
  EXPECT_EQ(report.records, 2u);
  EXPECT_EQ(report.recordBytes, 130000u);

  // What was read, byte for byte: the header and each block whole, nothing of the records.
  std::map<uint64_t, uint64_t> covered;  // begin -> end, reads joined where they touch
  for (const Read& r : reads) {
    SCOPED_TRACE("read at " + std::to_string(r.offset) + " of " + std::to_string(r.n));
    EXPECT_LE(r.n, BlockNextSize + 4096 * IndexEntrySize);  // bounded, whatever the block size
    EXPECT_LE(r.offset + r.n, store.image.size());
    covered[r.offset] = std::max(covered[r.offset], r.offset + r.n);
  }
  std::vector<std::pair<uint64_t, uint64_t>> joined;
  for (const auto& c : covered) {
    if (!joined.empty() && c.first <= joined.back().second) {
      joined.back().second = std::max(joined.back().second, c.second);
    } else {
      joined.push_back(c);
    }
  }
  const std::vector<std::pair<uint64_t, uint64_t>> expected = {
      {0, 16 + 2 * static_cast<uint64_t>(store.bigBlock)}};
  EXPECT_EQ(joined, expected);
  EXPECT_GT(reads.size(), 3u);  // the header, and each block in more than one piece
}

TEST(StoreVerifierReads, AnyFailedReadFailsTheCheck) {
  const TwoBlocks store;
  std::vector<Read> all;
  StoreReport report;
  ASSERT_TRUE(
      VerifyStoreThrough(Recording(store.image, all), store.image.size(), 0, kSignature, report));
  for (size_t failing = 1; failing <= all.size(); ++failing) {
    SCOPED_TRACE("read " + std::to_string(failing) + " fails");
    std::vector<Read> reads;
    EXPECT_FALSE(VerifyStoreThrough(Recording(store.image, reads, failing), store.image.size(), 0,
                                    kSignature, report));
    EXPECT_EQ(reads.size(), failing);  // nothing is read after a failure
  }
}

TEST(StoreVerifierReads, PositionsNearTheEndOfTheLargestFileDoNotWrap) {
  // A file of 4 GiB - 1 bytes, zeros but for the header and the first block: a second block
  // and an extent that would end past 4 GiB must be found outside it, not wrapped to the start.
  const uint64_t size = 0xFFFFFFFFu;
  const uint32_t lastBlock = 0xFFFFFF80u;  // 244 bytes from here end past the file
  const Bytes head = MakeImage(20, {{16, lastBlock, {Rec(1, 0xFFFFFFF0u, 0x20)}}}, 260);
  const StoreReader sparse = [&head](uint64_t offset, uint8_t* out, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) {
      out[i] = offset + i < head.size() ? head[offset + i] : 0;
    }
    return true;
  };
  StoreReport report;
  ASSERT_TRUE(VerifyStoreThrough(sparse, size, 0, kSignature, report));
  std::string kinds;
  for (const StoreProblem& p : report.problems) {
    kinds += StoreProblemKindName(p.kind) + std::string(" ") + std::to_string(p.offset) + "\n";
  }
  EXPECT_EQ(kinds, "extent-outside 20\nchain-outside " + std::to_string(lastBlock) + "\n");
  EXPECT_EQ(report.blocks, 1u);
}

}  // namespace

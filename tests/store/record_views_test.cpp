// Looking at bytes where the read windows hold them: the cached file's views, the pager's
// refusal under pending writes, and a pass over the records that mixes views and copies.
#include <gtest/gtest.h>

#include <cstring>

#include "store/pager/cached_file.h"
#include "store/pager/pager.h"
#include "tests/store/store_test_util.h"

namespace store_test {
namespace {

using support::FaultyEnv;

// Offsets in these tests are counted in windows, so the rows that touch a border stay on it if the
// window size changes. The row at 5000 with 193 bytes also needs a window of at least 5193 bytes.
constexpr uint32_t kWindow = CachedFile::WindowSize;

// Neighbouring bytes differ by 16 or 17, modulo 256, so a view that starts one byte off fails the
// comparison. With seed 1 the first bytes are 0, 16, 32 and 49.
Bytes Pattern(uint32_t size, uint32_t seed) {
  Bytes bytes(size);
  for (uint32_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>((i * 131u + seed) >> 3);
  return bytes;
}

// The open error is not looked at here; callers check the returned pointer before using it.
std::unique_ptr<CachedFile> OpenCached(FaultyEnv& env, const Bytes& contents) {
  env.SetContents("f", contents);
  platform::OpenError error;
  return CachedFile::Wrap(env.OpenExisting("f", platform::OpenMode::ReadWrite, error), true);
}

TEST(CachedFileView, ShowsTheFileInsideOneWindowAndRefusesWhatItCannotShowWhole) {
  const Bytes contents = Pattern(8 * kWindow, 1);
  struct Case {
    const char* what;
    uint32_t offset;
    uint32_t count;
    bool viewed;
  };
  // In this order, as a pass meets them.
  const Case cases[] = {
      {"the first bytes", 0, 100, true},
      {"inside the same window", 5000, 193, true},
      {"the last byte of the window", kWindow - 1, 1, true},
      {"across two windows", kWindow - 10, 20, false},
      {"inside the next window", kWindow + 20, 193, true},
      {"a whole window's length", kWindow, kWindow, false},
      {"nothing", 10, 0, false},
      {"a jump far from the last read", 6 * kWindow + 10, 50, false},
      {"a read that continues after the jump", 6 * kWindow + 100, 50, true},
      {"the file's last bytes", 8 * kWindow - 100, 100, true},
      {"one byte past the end", 8 * kWindow - 100, 101, false},
  };
  FaultyEnv env;
  std::unique_ptr<CachedFile> file = OpenCached(env, contents);
  ASSERT_TRUE(file);
  // One file serves all rows, so what one row reads shapes the next. The jump to window 6 is
  // refused as a view, but the ReadAt that ends its row reads there, and the row after it can then
  // be viewed.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const uint8_t* bytes = nullptr;
    ASSERT_EQ(file->ViewInPlace(c.offset, c.count, bytes), c.viewed);
    if (c.viewed) {
      EXPECT_EQ(0, std::memcmp(bytes, contents.data() + c.offset, c.count));
    }
    // Whatever was refused is still read as the file holds it.
    Bytes copy(c.count);
    // The sum is taken in 64 bits so that it cannot wrap. For the last row it is the file's size
    // plus one, so ReadAt must fail too; the row of no bytes at offset 10 counts as inside and
    // must succeed.
    const bool inside = static_cast<uint64_t>(c.offset) + c.count <= contents.size();
    EXPECT_EQ(file->ReadAt(c.offset, copy.data(), c.count), inside);
    // An empty vector's data() may be null, which memcmp must not be given even for a length of 0.
    if (inside && c.count > 0) {
      EXPECT_EQ(0, std::memcmp(copy.data(), contents.data() + c.offset, c.count));
    }
  }
}

TEST(CachedFileView, ARefusedViewReadsNothingThatTheReadAfterItWouldNotHaveRead) {
  const Bytes contents = Pattern(4 * kWindow, 2);
  // The same reads with and without a view before each: the same calls reach the file.
  const uint32_t reads[][2] = {{0, 300}, {kWindow - 5, 10}, {3 * kWindow, 50}, {40, 2 * kWindow}};
  uint64_t calls[2] = {};
  // Each pass gets its own env and file, so neither profits from windows the other has filled.
  for (int withViews = 0; withViews < 2; ++withViews) {
    FaultyEnv env;
    std::unique_ptr<CachedFile> file = OpenCached(env, contents);
    ASSERT_TRUE(file);
    // Reads made while opening are left out of the count.
    env.ResetCounters();
    for (const auto& r : reads) {
      const uint8_t* bytes = nullptr;
      // The first pass never asks for a view, as withViews is tested first. In the second, a view
      // that succeeds stands in for the read, while whatever it had to load still counts.
      if (withViews && file->ViewInPlace(r[0], r[1], bytes)) continue;
      Bytes copy(r[1]);
      ASSERT_TRUE(file->ReadAt(r[0], copy.data(), r[1]));
    }
    calls[withViews] = env.counters().reads;
  }
  EXPECT_EQ(calls[1], calls[0]);
}

TEST(CachedFileView, SeesWhatWasWrittenAndWhatACutLeft) {
  FaultyEnv env;
  std::unique_ptr<CachedFile> file = OpenCached(env, Pattern(2 * kWindow, 3));
  ASSERT_TRUE(file);
  const uint8_t* bytes = nullptr;
  ASSERT_TRUE(file->ViewInPlace(1000, 8, bytes));
  const uint8_t written[4] = {9, 8, 7, 6};
  // This changes offsets 1002 to 1005, inside the range just viewed, so a window left stale would
  // show the old bytes in the next view.
  ASSERT_TRUE(file->WriteAt(1002, written, 4));
  ASSERT_TRUE(file->ViewInPlace(1000, 8, bytes));
  EXPECT_EQ(0, std::memcmp(bytes + 2, written, 4));
  // The cut keeps offsets 1000 to 1003. Eight bytes from 1000 now reach past the end, four just
  // fit, and the last of them is the second byte written, 8.
  ASSERT_TRUE(file->SetEnd(1004));
  EXPECT_FALSE(file->ViewInPlace(1000, 8, bytes));
  ASSERT_TRUE(file->ViewInPlace(1000, 4, bytes));
  EXPECT_EQ(bytes[3], 8);
}

TEST(PagerView, PendingWritesAreNeverShownFromTheWindows) {
  FaultyEnv env;
  const Bytes contents = Pattern(5 * PendingWrites::PageSize, 4);
  env.SetContents("s", contents);
  Pager pager(env, "s");
  bool created = false;
  ASSERT_TRUE(pager.Open(false, Pager::NewStore{0, kSignature, 20}, created));
  const uint8_t* bytes = nullptr;
  ASSERT_TRUE(pager.ViewInPlace(100, 50, bytes));
  EXPECT_EQ(0, std::memcmp(bytes, contents.data() + 100, 50));

  pager.Begin();
  const uint8_t one = 0xEE;
  // One byte is enough to withhold the page: the second case below asks for bytes 190 further on,
  // which did not change, and is still refused.
  ASSERT_TRUE(pager.Write(PendingWrites::PageSize + 10, &one, 1));
  struct Case {
    const char* what;
    uint32_t offset;
    uint32_t count;
    bool viewed;
  };
  const Case cases[] = {
      {"a page nothing was written to", 100, 50, true},
      {"the page written to", PendingWrites::PageSize + 200, 4, false},
      {"reaching into that page", PendingWrites::PageSize - 2, 4, false},
      {"behind a cut", 3 * PendingWrites::PageSize + 10, 4, false},
  };
  // Cutting and growing again makes everything from 12 bytes into the fourth page read as zeros,
  // while the file still holds its old bytes there. The last case covers two bytes before the cut
  // and two behind it, so a view of the file would be wrong.
  ASSERT_TRUE(pager.SetSize(3 * PendingWrites::PageSize + 12));
  ASSERT_TRUE(pager.SetSize(4 * PendingWrites::PageSize));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(pager.ViewInPlace(c.offset, c.count, bytes), c.viewed);
  }
  pager.End(false);
  // Undone: the file's own bytes are shown again.
  ASSERT_TRUE(pager.ViewInPlace(PendingWrites::PageSize + 8, 4, bytes));
  // These four bytes include the one that was written, at 10 into the page, so a change that
  // survived the discard would show.
  EXPECT_EQ(0, std::memcmp(bytes, contents.data() + PendingWrites::PageSize + 8, 4));
}

// Records of every kind of place: small ones inside a window, ones that straddle two windows,
// one longer than a window, one of length 0. Both passes: in chain order, and in file order with
// each record's place in chain order.
TEST(ForEachRecordViews, EveryRecordArrivesOnceWithItsBytesAndItsPlace) {
  const uint32_t offsets[] = {200, kWindow - 100, kWindow + 300, 2 * kWindow - 7, 3 * kWindow};
  const uint32_t lengths[] = {193, 200, 193, kWindow + 50, 0};
  const uint32_t fileSize = 5 * kWindow;
  std::vector<IndexEntry> entries;
  // Record i gets id 10 + i; the visitor below subtracts 10 to find its offset and length again.
  for (uint32_t i = 0; i < 5; ++i) entries.push_back(Rec(10 + i, offsets[i], lengths[i]));
  Bytes image = MakeImage(
      3, {{16, 100, {entries[3], entries[1], entries[0]}}, {100, 0, {entries[4], entries[2]}}},
      fileSize);
  const Bytes pattern = Pattern(fileSize, 5);
  // The fifth record has no bytes to copy. Only the records' own ranges are overwritten, which
  // keeps the index that MakeImage built.
  for (uint32_t i = 0; i < 4; ++i) {
    std::memcpy(image.data() + offsets[i], pattern.data() + offsets[i], lengths[i]);
  }
  const std::vector<RecordId> chainOrder = {13, 11, 10, 14, 12};
  for (bool inFileOrder : {false, true}) {
    for (bool inTransaction : {false, true}) {
      SCOPED_TRACE(inFileOrder ? "in file order" : "in chain order");
      SCOPED_TRACE(inTransaction ? "with a pending change" : "no change");
      FaultyEnv env;
      env.SetContents(kPath, image);
      TestStore store(env, /*readOnly=*/!inTransaction);
      ASSERT_TRUE(store.IsOpen());
      Bytes changed(lengths[1], 0x5A);
      if (inTransaction) {
        // The record at the end of the first window is replaced within a transaction that is
        // still open: the pass sees the replacement, whose bytes lie elsewhere.
        ASSERT_TRUE(store.BeginTransaction());
        ASSERT_TRUE(store.Update(11, changed.data(), lengths[1]));
      }
      std::vector<RecordId> seen;
      // A place that is never visited keeps FreeId and so fails the comparison with chainOrder.
      std::vector<RecordId> byPlace(chainOrder.size(), FreeId);
      const auto visit = [&](uint64_t place, RecordId id, const uint8_t* data, uint32_t length) {
        seen.push_back(id);
        if (place < byPlace.size()) byPlace[place] = id;
        const uint32_t i = id - 10;
        EXPECT_EQ(length, lengths[i]) << id;
        const uint8_t* expected =
            inTransaction && id == 11 ? changed.data() : pattern.data() + offsets[i];
        if (length > 0) {
          EXPECT_EQ(0, std::memcmp(data, expected, length)) << id;
        }
        return true;
      };
      // The pass in chain order hands over no place, so the order of the calls supplies it.
      uint64_t next = 0;
      ASSERT_EQ(inFileOrder
                    ? store.ForEachRecordInFileOrder(visit)
                    : store.ForEachRecord([&](RecordId id, const uint8_t* data, uint32_t length) {
                        return visit(next++, id, data, length);
                      }),
                1);
      ASSERT_EQ(seen.size(), chainOrder.size());
      // With the replacement pending, offsets no longer tells where record 11 lies, so order and
      // places are not compared; the visitor has already checked the bytes.
      if (inTransaction) {
        EXPECT_TRUE(store.CommitTransaction());
        continue;
      }
      EXPECT_EQ(byPlace, chainOrder);
      if (inFileOrder) {
        // The window each record starts in never goes back.
        for (size_t k = 1; k < seen.size(); ++k) {
          // By id, the records start in windows 0, 0, 1, 1 and 3. Records that start in the same
          // window may come in either order.
          EXPECT_LE(offsets[seen[k - 1] - 10] / kWindow, offsets[seen[k] - 10] / kWindow)
              << seen[k];
        }
      } else {
        EXPECT_EQ(seen, chainOrder);
      }
    }
  }
}

}  // namespace
}  // namespace store_test

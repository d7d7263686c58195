// The pending writes of a transaction: reads see the file as the writes leave it, and the spans
// saved for the journal cover every original byte the commit changes.
#include "store/pager/pending_writes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "tests/support/faulty_env.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A file of the given bytes, open for reading through a memory env.
class FileUnder {
 public:
  explicit FileUnder(const Bytes& bytes) {
    env.SetContents("f", bytes);
    platform::OpenError error;
    file = env.OpenExisting("f", platform::OpenMode::ReadOnly, error);
  }
  support::FaultyEnv env;
  std::unique_ptr<platform::File> file;
};

// A plain model: the file as a vector, changed in place.
struct Model {
  Bytes bytes;
  void Write(uint32_t offset, const Bytes& data) {
    if (data.empty()) return;  // a write of nothing does not grow the file
    if (bytes.size() < offset + data.size()) bytes.resize(offset + data.size(), 0);
    std::copy(data.begin(), data.end(), bytes.begin() + offset);
  }
  void SetSize(uint32_t size) { bytes.resize(size, 0); }
};

// Rounds of random writes and cuts anywhere in the first reach bytes of a file, each checked
// against the model.
void CheckAgainstTheModel(int rounds, uint32_t reach) {
  std::mt19937 random(7);
  for (int round = 0; round < rounds; ++round) {
    Bytes original(random() % (reach * 3 / 4));
    for (uint8_t& b : original) b = static_cast<uint8_t>(random());
    FileUnder under(original);
    Model model{original};
    PendingWrites pending;
    pending.Begin(static_cast<uint32_t>(original.size()));
    for (int step = 0; step < 12; ++step) {
      if (random() % 4 == 0) {
        const uint32_t size = random() % reach;
        pending.SetSize(size);
        model.SetSize(size);
      } else {
        const uint32_t offset = random() % reach;
        Bytes data(random() % 5000);
        for (uint8_t& b : data) b = static_cast<uint8_t>(random());
        if (random() % 3 == 0) {
          // Mostly what is there already, with a few bytes changed here and there.
          for (size_t i = 0; i < data.size(); ++i) {
            if (offset + i < model.bytes.size() && random() % 40 != 0) {
              data[i] = model.bytes[offset + i];
            }
          }
        }
        ASSERT_TRUE(
            pending.Write(*under.file, offset, data.data(), static_cast<uint32_t>(data.size())));
        model.Write(offset, data);
      }
      ASSERT_EQ(pending.Size(), model.bytes.size());
      Bytes seen(model.bytes.size());
      ASSERT_TRUE(pending.Read(*under.file, 0, seen.data(), static_cast<uint32_t>(seen.size())));
      ASSERT_EQ(seen, model.bytes) << "round " << round << " step " << step;
      uint8_t past;
      EXPECT_FALSE(pending.Read(*under.file, pending.Size(), &past, 1));
    }

    // Applying the writes as a commit does, over the original, gives the model; and the saved
    // spans hold every original byte that differs or is gone.
    Bytes applied = original;
    applied.resize(std::min<size_t>(applied.size(), pending.CutSize()));
    for (const PendingWrites::Run& run : pending.Runs()) {
      Model m{applied};
      m.Write(run.offset, Bytes(run.bytes, run.bytes + run.length));
      applied = m.bytes;
    }
    applied.resize(pending.Size(), 0);
    ASSERT_EQ(applied, model.bytes);
    std::vector<bool> saved(original.size(), false);
    for (const PendingWrites::Span& span : pending.OverwrittenSpans()) {
      ASSERT_LE(span.end, original.size());
      for (uint32_t i = span.begin; i < span.end; ++i) saved[i] = true;
    }
    for (size_t i = 0; i < original.size(); ++i) {
      if (i >= applied.size() || applied[i] != original[i]) {
        ASSERT_TRUE(saved[i]) << "round " << round << " byte " << i;
      }
    }
  }
}

TEST(PendingWrites, ReadsSeeWritesCutsAndGrowthOverTheFile) { CheckAgainstTheModel(200, 12000); }

// The pending pages are kept in groups of half a MiB of the file: writes and cuts far apart
// reach across several of them, and a cut inside one drops the pages behind it there and in
// every later group.
TEST(PendingWrites, WritesAndCutsMiBsApartSeeTheSameFile) { CheckAgainstTheModel(30, 3u << 20); }

TEST(PendingWrites, OnlyChangedBytesAreJournaledAndWritten) {
  constexpr uint32_t P = PendingWrites::PageSize;
  Bytes original(5 * P);
  for (size_t i = 0; i < original.size(); ++i) original[i] = static_cast<uint8_t>(i * 7);
  FileUnder under(original);
  PendingWrites pending;
  pending.Begin(static_cast<uint32_t>(original.size()));

  // Writing what is there already changes nothing.
  ASSERT_TRUE(
      pending.Write(*under.file, 0, original.data(), static_cast<uint32_t>(original.size())));
  EXPECT_TRUE(pending.Unchanged());
  EXPECT_TRUE(pending.Runs().empty());
  EXPECT_TRUE(pending.OverwrittenSpans().empty());

  // A write over the second page that changes two bytes of it: the journal saves the bytes
  // from the first change to the last, and the commit writes just those.
  Bytes data(original.begin() + P, original.begin() + 2 * P);
  data[100] ^= 1;
  data[P - 100] ^= 1;
  ASSERT_TRUE(pending.Write(*under.file, P, data.data(), static_cast<uint32_t>(data.size())));
  EXPECT_FALSE(pending.Unchanged());
  std::vector<PendingWrites::Span> spans = pending.OverwrittenSpans();
  ASSERT_EQ(spans.size(), 1u);
  EXPECT_EQ(spans[0].begin, P + 100);
  EXPECT_EQ(spans[0].end, 2 * P - 99);
  std::vector<PendingWrites::Run> runs = pending.Runs();
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].offset, P + 100);
  EXPECT_EQ(runs[0].length, P - 199);

  // Separate writes in the fourth page are saved apart; the commit writes from the first to the
  // last of them.
  const uint8_t first = static_cast<uint8_t>(original[3 * P + 8] ^ 1);
  const uint8_t second = static_cast<uint8_t>(original[3 * P + 800] ^ 1);
  ASSERT_TRUE(pending.Write(*under.file, 3 * P + 8, &first, 1));
  ASSERT_TRUE(pending.Write(*under.file, 3 * P + 800, &second, 1));
  spans = pending.OverwrittenSpans();
  ASSERT_EQ(spans.size(), 3u);
  EXPECT_EQ(spans[1].begin, 3 * P + 8);
  EXPECT_EQ(spans[1].end, 3 * P + 9);
  EXPECT_EQ(spans[2].begin, 3 * P + 800);
  EXPECT_EQ(spans[2].end, 3 * P + 801);
  runs = pending.Runs();
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[1].offset, 3 * P + 8);
  EXPECT_EQ(runs[1].length, 793u);

  // A change in the page after it: the journal still saves only the changed bytes, but the
  // commit's runs now meet at the pages' border, carrying the unchanged bytes between the two
  // changes as the pages hold them, which are the file's.
  const uint8_t third = static_cast<uint8_t>(original[4 * P + 10] ^ 1);
  ASSERT_TRUE(pending.Write(*under.file, 4 * P + 10, &third, 1));
  EXPECT_EQ(pending.OverwrittenSpans().size(), 4u);
  runs = pending.Runs();
  ASSERT_EQ(runs.size(), 3u);
  EXPECT_EQ(runs[1].offset, 3 * P + 8);
  EXPECT_EQ(runs[1].length, P - 8);
  EXPECT_EQ(runs[2].offset, 4 * P);
  EXPECT_EQ(runs[2].length, 11u);
  Bytes expected = original;
  expected[P + 100] ^= 1;
  expected[2 * P - 100] ^= 1;
  expected[3 * P + 8] ^= 1;
  expected[3 * P + 800] ^= 1;
  expected[4 * P + 10] ^= 1;
  for (const PendingWrites::Run& run : runs) {
    EXPECT_EQ(0, std::memcmp(run.bytes, expected.data() + run.offset, run.length)) << run.offset;
  }

  // Many scattered changes in one page are joined where they lie closest, never dropped.
  for (uint32_t at = 0; at < P - 24; at += P / 40) {
    const uint8_t changed = static_cast<uint8_t>(original[at] ^ 0xFF);
    ASSERT_TRUE(pending.Write(*under.file, at, &changed, 1));
  }
  uint64_t saved = 0;
  for (const PendingWrites::Span& span : pending.OverwrittenSpans()) {
    if (span.begin < P) saved += span.end - span.begin;
  }
  EXPECT_GE(saved, 40u);
  EXPECT_LT(saved, P - 24);
}

TEST(PendingWrites, NothingWrittenIsUnchanged) {
  PendingWrites pending;
  pending.Begin(100);
  EXPECT_TRUE(pending.Unchanged());
  pending.SetSize(100);
  EXPECT_TRUE(pending.Unchanged());
  pending.SetSize(50);
  pending.SetSize(100);
  EXPECT_FALSE(pending.Unchanged());  // the tail was cut: it now reads as zeros
}

}  // namespace

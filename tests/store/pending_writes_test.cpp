// The pending writes of a transaction: reads see the file as the writes leave it, and the spans
// saved for the journal cover every original byte the commit changes.
#include <gtest/gtest.h>

#include <random>

#include "platform/memory_env.h"
#include "store/pending_writes.h"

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
  platform::MemoryEnv env;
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

TEST(PendingWrites, ReadsSeeWritesCutsAndGrowthOverTheFile) {
  std::mt19937 random(7);
  for (int round = 0; round < 200; ++round) {
    Bytes original(random() % 9000);
    for (uint8_t& b : original) b = static_cast<uint8_t>(random());
    FileUnder under(original);
    Model model{original};
    PendingWrites pending;
    pending.Begin(static_cast<uint32_t>(original.size()));
    for (int step = 0; step < 12; ++step) {
      if (random() % 4 == 0) {
        const uint32_t size = random() % 12000;
        pending.SetSize(size);
        model.SetSize(size);
      } else {
        const uint32_t offset = random() % 12000;
        Bytes data(random() % 5000);
        for (uint8_t& b : data) b = static_cast<uint8_t>(random());
        ASSERT_TRUE(pending.Write(*under.file, offset, data.data(),
                                  static_cast<uint32_t>(data.size())));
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

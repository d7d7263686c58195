// The overlay over real files: the file below is only ever read, whatever is done through the
// overlay; the overlay's bytes are those of a plain file that took the same writes and cuts; and
// it holds the pages it changed, not the file.
#include "platform/overlay_env.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/faulty_env.h"

namespace {

using platform::File;
using MemoryEnv = support::FaultyEnv;
using platform::OpenError;
using platform::OpenMode;
using platform::OverlayEnv;
using Bytes = std::vector<uint8_t>;

std::unique_ptr<File> Open(platform::Env& env, const std::string& path, OpenMode mode) {
  OpenError error = OpenError::None;
  return env.OpenExisting(path, mode, error);
}

Bytes ReadAll(File& file) {
  uint32_t size = 0;
  EXPECT_TRUE(file.GetSize(size));
  Bytes bytes(size);
  EXPECT_TRUE(size == 0 || file.ReadAt(0, bytes.data(), size));
  return bytes;
}

// A file of any size that reads as zeros and counts what is asked of it: a store of gibibytes
// that costs nothing.
class ZeroFile : public File {
 public:
  explicit ZeroFile(uint32_t size, uint64_t* bytesRead) : size_(size), bytesRead_(bytesRead) {}
  bool ReadAt(uint32_t offset, uint8_t* data, uint32_t count) override {
    if (uint64_t(offset) + count > size_) return false;
    std::fill(data, data + count, uint8_t{0});
    *bytesRead_ += count;
    return true;
  }
  bool WriteAt(uint32_t, const uint8_t*, uint32_t) override { return false; }
  bool Flush() override { return false; }
  bool GetSize(uint32_t& size) override {
    size = size_;
    return true;
  }
  bool SetEnd(uint32_t) override { return false; }

 private:
  uint32_t size_;
  uint64_t* bytesRead_;
};

// Writes and cuts across page edges, over a file of three and a half pages, each done to the
// overlay and to a plain copy: after each, both read alike, whole and in a window.
TEST(OverlayEnv, ReadsAsAPlainFileWouldAfterTheSameWritesAndCutsAndNeverChangesTheOneBelow) {
  Bytes original(4096 * 3 + 2048);
  for (size_t i = 0; i < original.size(); ++i) original[i] = uint8_t(i * 31 + i / 4096 + 1);
  MemoryEnv below;
  below.SetContents("real", original);
  OverlayEnv overlay;
  ASSERT_TRUE(overlay.Attach("store", Open(below, "real", OpenMode::ReadOnly)));
  below.ResetCounters();

  struct Step {
    const char* what;
    bool cut;  // SetEnd(at) instead of a write
    uint32_t at;
    uint32_t length;  // of the write
  } steps[] = {
      {"inside one page", false, 100, 50},
      {"across two page edges", false, 4000, 4300},
      {"cut inside a changed page", true, 4100, 0},
      {"grow: the cut-off bytes come back as zeros", true, 4096 * 3, 0},
      {"write in the grown part", false, 9000, 10},
      {"cut below every change", true, 50, 0},
      {"grow again", true, 5000, 0},
      {"write past the end leaves a gap of zeros", false, 12000, 100},
      {"cut on a page edge", true, 8192, 0},
      {"write at the end", false, 8192, 1},
  };
  Bytes model = original;
  std::unique_ptr<File> file = Open(overlay, "store", OpenMode::ReadWrite);
  ASSERT_NE(file, nullptr);
  uint8_t value = 0xA0;
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    if (s.cut) {
      ASSERT_TRUE(file->SetEnd(s.at));
      model.resize(s.at, 0);
    } else {
      const Bytes data(s.length, value++);
      ASSERT_TRUE(file->WriteAt(s.at, data.data(), s.length));
      if (model.size() < s.at + s.length) model.resize(s.at + s.length, 0);
      std::copy(data.begin(), data.end(), model.begin() + s.at);
    }
    EXPECT_EQ(ReadAll(*file), model);
    if (model.size() > 4200) {
      uint8_t window[300];
      ASSERT_TRUE(file->ReadAt(3900, window, sizeof window));
      EXPECT_EQ(Bytes(window, window + sizeof window),
                Bytes(model.begin() + 3900, model.begin() + 4200));
    }
  }
  ASSERT_TRUE(file->Flush());
  file.reset();
  EXPECT_TRUE(overlay.RemoveFile("store"));

  EXPECT_EQ(below.Contents("real"), original);
  const MemoryEnv::Counters counters = below.counters();
  EXPECT_EQ(counters.writes + counters.setEnds + counters.flushes + counters.removes, 0u);
  EXPECT_GT(counters.reads, 0u);
}

TEST(OverlayEnv, HoldsOnlyThePagesItChangedOfAFileOfGibibytes) {
  uint64_t bytesRead = 0;
  const uint32_t size = 0xC0000000u;  // 3 GiB
  OverlayEnv overlay;
  ASSERT_TRUE(overlay.Attach("big", std::unique_ptr<File>(new ZeroFile(size, &bytesRead))));
  std::unique_ptr<File> file = Open(overlay, "big", OpenMode::ReadWrite);
  ASSERT_NE(file, nullptr);

  const uint8_t header[16] = {1, 2, 3};
  ASSERT_TRUE(file->WriteAt(0, header, sizeof header));
  ASSERT_TRUE(file->WriteAt(size - 8, header, 8));
  EXPECT_EQ(overlay.HeldBytes("big"), 2 * 4096u);
  // Filling the two pages read no more than the two pages.
  EXPECT_EQ(bytesRead, 2 * 4096u);

  // A cut drops what lay behind it, and what was cut off is not read again when grown.
  ASSERT_TRUE(file->SetEnd(4096));
  EXPECT_EQ(overlay.HeldBytes("big"), 4096u);
  ASSERT_TRUE(file->SetEnd(size));
  bytesRead = 0;
  uint8_t tail[8] = {9, 9, 9, 9, 9, 9, 9, 9};
  ASSERT_TRUE(file->ReadAt(size - 8, tail, 8));
  EXPECT_EQ(Bytes(tail, tail + 8), Bytes(8, 0));
  EXPECT_EQ(bytesRead, 0u);
}

// A file below that can be mapped: its mapping is its bytes, and it shows its writes.
class MappableBelow : public ZeroFile {
 public:
  explicit MappableBelow(Bytes bytes, uint64_t* bytesRead)
      : ZeroFile(static_cast<uint32_t>(bytes.size()), bytesRead), bytes_(std::move(bytes)) {}
  bool ReadAt(uint32_t offset, uint8_t* data, uint32_t count) override {
    if (!ZeroFile::ReadAt(offset, data, count)) return false;
    std::copy(bytes_.begin() + offset, bytes_.begin() + offset + count, data);
    return true;
  }
  std::unique_ptr<platform::MappedBytes> MapForReading(uint32_t size) override {
    if (size > bytes_.size()) return nullptr;
    return std::unique_ptr<platform::MappedBytes>(new Mapped(bytes_.data()));
  }

 private:
  class Mapped : public platform::MappedBytes {
   public:
    explicit Mapped(const uint8_t* data) : data_(data) {}
    const uint8_t* Data() const override { return data_; }
    bool ShowsWrites() const override { return true; }

   private:
    const uint8_t* data_;
  };
  Bytes bytes_;
};

// The companion reads a store through the real file's mapping, as long as nothing lies over it:
// from the first byte written through the overlay, or a cut, there is none to be had, and a
// mapping never claims to show the overlay's writes, which never reach the file it maps.
TEST(OverlayEnv, MapsThroughToTheRealFileOnlyWhileNothingLiesOverIt) {
  uint64_t bytesRead = 0;
  const Bytes below = {5, 6, 7, 8, 9, 10, 11, 12};
  struct Case {
    const char* what;
    bool write;
    uint32_t cutTo;  // 0: no cut
    bool mapped;
  };
  // A cut and a growth back: the bytes behind the cut read as zeros now, not as the file's.
  for (const Case& c : {Case{"nothing changed", false, 0, true}, Case{"a write", true, 0, false},
                        Case{"a cut", false, 4, false}, Case{"grown", false, 20, true}}) {
    SCOPED_TRACE(c.what);
    OverlayEnv overlay;
    ASSERT_TRUE(overlay.Attach("f", std::unique_ptr<File>(new MappableBelow(below, &bytesRead))));
    std::unique_ptr<File> file = Open(overlay, "f", OpenMode::ReadWrite);
    ASSERT_NE(file, nullptr);
    std::unique_ptr<platform::MappedBytes> early = file->MapForReading(8);
    ASSERT_NE(early, nullptr);
    EXPECT_FALSE(early->ShowsWrites());
    EXPECT_EQ(Bytes(early->Data(), early->Data() + 8), below);
    const uint8_t x = 0xAA;
    if (c.write) {
      ASSERT_TRUE(file->WriteAt(1, &x, 1));
    }
    if (c.cutTo != 0) {
      ASSERT_TRUE(file->SetEnd(c.cutTo));
      ASSERT_TRUE(file->SetEnd(std::max<uint32_t>(c.cutTo, 8)));
    }
    std::unique_ptr<platform::MappedBytes> later = file->MapForReading(8);
    EXPECT_EQ(c.mapped, later != nullptr);
    if (later) {
      Bytes read = ReadAll(*file);
      read.resize(8);
      EXPECT_EQ(Bytes(later->Data(), later->Data() + 8), read);
    }
  }
}

// The filler of a create may read another file of the same overlay, as the store's journal is
// made from the store itself.
TEST(OverlayEnv, ACreateCanBeFilledFromAnotherFileOfTheOverlay) {
  MemoryEnv below;
  const Bytes original = {'a', 'b', 'c', 'd', 'e', 'f'};
  below.SetContents("real", original);
  OverlayEnv overlay;
  ASSERT_TRUE(overlay.Attach("store", Open(below, "real", OpenMode::ReadOnly)));
  std::unique_ptr<File> store = Open(overlay, "store", OpenMode::ReadWrite);
  ASSERT_NE(store, nullptr);

  OpenError error = OpenError::None;
  std::unique_ptr<File> copy = overlay.CreateNewFilled(
      "copy", 4,
      [&](uint32_t offset, uint8_t* data, uint32_t n) {
        return store->ReadAt(offset + 2, data, n);
      },
      error);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(ReadAll(*copy), Bytes({'c', 'd', 'e', 'f'}));
  EXPECT_FALSE(below.Exists("copy"));
}

}  // namespace

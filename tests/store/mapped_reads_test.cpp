// Reading a store file through a mapping: the cached file takes reads and views from it, makes
// it once and only when asked, takes nothing written since from it and gives it up before a cut,
// so that no read ever shows bytes the file no longer holds.
#include <gtest/gtest.h>

#include <cstring>
#include <utility>
#include <vector>

#include "store/pager/cached_file.h"
#include "tests/store/store_test_util.h"

namespace store_test {
namespace {

using support::FaultyEnv;

constexpr uint32_t kWindow = CachedFile::WindowSize;

// What a mapping of the test's file was asked to bring in, and which stretches it refuses.
struct BringIns {
  std::vector<std::pair<uint32_t, uint32_t>> asked;  // offset, length
  uint32_t refuseFrom = UINT32_MAX;                  // a stretch reaching here is refused
};

// Bytes copied out of the file when mapped: unlike a real mapping they never follow later
// writes (unless live, when the file's writes are copied in too, as one page cache would show
// them), so a reader that kept them past a write would show the old bytes.
class SnapshotBytes : public platform::MappedBytes {
 public:
  SnapshotBytes(Bytes bytes, bool live, BringIns& bringIns)
      : bytes_(std::move(bytes)), live_(live), bringIns_(bringIns) {}
  const uint8_t* Data() const override { return bytes_.data(); }
  bool BringIn(uint32_t offset, uint32_t length) override {
    bringIns_.asked.emplace_back(offset, length);
    return uint64_t{offset} + length <= bringIns_.refuseFrom;
  }
  bool ShowsWrites() const override { return live_; }
  void Written(uint32_t offset, const uint8_t* data, uint32_t count) {
    if (!live_) return;
    const uint32_t n =
        offset < bytes_.size()
            ? std::min<uint32_t>(count, static_cast<uint32_t>(bytes_.size()) - offset)
            : 0;
    std::copy(data, data + n, bytes_.begin() + offset);
  }

 private:
  Bytes bytes_;
  bool live_;
  BringIns& bringIns_;
};

// A file that can be mapped (or not, with mappable false) and counts the mappings made. With
// live, its mapping shows what is written through it.
class MappableFile : public platform::File {
 public:
  MappableFile(std::unique_ptr<platform::File> inner, bool mappable, int& maps, bool live = false)
      : inner_(std::move(inner)), mappable_(mappable), live_(live), maps_(maps) {}
  bool ReadAt(uint32_t offset, uint8_t* data, uint32_t count) override {
    ++reads;
    return inner_->ReadAt(offset, data, count);
  }
  bool WriteAt(uint32_t offset, const uint8_t* data, uint32_t count) override {
    if (!inner_->WriteAt(offset, data, count)) return false;
    if (mapping_) mapping_->Written(offset, data, count);
    return true;
  }
  bool Flush() override { return inner_->Flush(); }
  bool GetSize(uint32_t& size) override { return inner_->GetSize(size); }
  bool SetEnd(uint32_t size) override { return inner_->SetEnd(size); }
  std::unique_ptr<platform::MappedBytes> MapForReading(uint32_t size) override {
    ++maps_;
    if (!mappable_) return nullptr;
    Bytes bytes(size);
    if (!inner_->ReadAt(0, bytes.data(), size)) return nullptr;
    mapping_ = new SnapshotBytes(std::move(bytes), live_, bringIns);
    return std::unique_ptr<platform::MappedBytes>(mapping_);
  }
  int reads = 0;
  BringIns bringIns;

 private:
  std::unique_ptr<platform::File> inner_;
  bool mappable_;
  bool live_;
  int& maps_;
  SnapshotBytes* mapping_ = nullptr;  // owned by the cached file, which outlives no write here
};

Bytes Pattern(uint32_t size) {
  Bytes bytes(size);
  for (uint32_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 7u + (i >> 9));
  return bytes;
}

struct Opened {
  std::unique_ptr<CachedFile> file;
  MappableFile* inner;
};

Opened Open(FaultyEnv& env, const Bytes& contents, bool mappable, bool mapped, int& maps,
            bool live = false) {
  env.SetContents("f", contents);
  platform::OpenError error;
  MappableFile* inner = new MappableFile(
      env.OpenExisting("f", platform::OpenMode::ReadWrite, error), mappable, maps, live);
  return Opened{CachedFile::Wrap(std::unique_ptr<platform::File>(inner), mapped), inner};
}

Bytes ReadBack(CachedFile& file, uint32_t offset, uint32_t count) {
  Bytes out(count);
  EXPECT_TRUE(file.ReadAt(offset, out.data(), count));
  return out;
}

TEST(MappedReads, ReadsAndViewsOfAnyLengthComeFromOneMappingWithoutReadingTheFile) {
  const Bytes contents = Pattern(5 * kWindow + 77);
  FaultyEnv env;
  int maps = 0;
  Opened opened = Open(env, contents, true, true, maps);
  ASSERT_TRUE(opened.file);
  EXPECT_EQ(0, maps) << "the mapping waits for the first read";
  struct Case {
    uint32_t offset;
    uint32_t count;
  };
  // Lengths that the windows alone could not show in place: across windows, whole windows,
  // the whole file.
  for (const Case& c : {Case{kWindow - 10, 20}, Case{0, 3 * kWindow},
                        Case{0, static_cast<uint32_t>(contents.size())}, Case{4 * kWindow, 600}}) {
    SCOPED_TRACE(c.offset);
    const uint8_t* bytes = nullptr;
    ASSERT_TRUE(opened.file->ViewInPlace(c.offset, c.count, bytes));
    EXPECT_EQ(0, std::memcmp(bytes, contents.data() + c.offset, c.count));
    EXPECT_EQ(Bytes(contents.begin() + c.offset, contents.begin() + c.offset + c.count),
              ReadBack(*opened.file, c.offset, c.count));
  }
  const uint8_t* bytes = nullptr;
  EXPECT_FALSE(opened.file->ViewInPlace(contents.size() - 5, 6, bytes)) << "past the end";
  Bytes out(6);
  EXPECT_FALSE(opened.file->ReadAt(contents.size() - 5, out.data(), 6));
  EXPECT_EQ(1, maps);
  EXPECT_EQ(0, opened.inner->reads) << "every byte came from the mapping";
}

TEST(MappedReads, WrittenBytesAreReadFromTheFileAndACutGivesTheMappingUp) {
  const Bytes contents = Pattern(4 * kWindow);
  const Bytes changed(300, 0xEE);
  const uint32_t at = 2 * kWindow - 100;
  struct Case {
    const char* what;
    bool cut;
  };
  for (const Case& c : {Case{"a write", false}, Case{"a cut", true}}) {
    SCOPED_TRACE(c.what);
    FaultyEnv env;
    int maps = 0;
    Opened opened = Open(env, contents, true, true, maps);
    ASSERT_TRUE(opened.file);
    ASSERT_EQ(contents, ReadBack(*opened.file, 0, contents.size()));
    Bytes expected = contents;
    if (c.cut) {
      ASSERT_TRUE(opened.file->SetEnd(kWindow + 10));
      expected.resize(kWindow + 10);
    } else {
      ASSERT_TRUE(opened.file->WriteAt(at, changed.data(), changed.size()));
      std::copy(changed.begin(), changed.end(), expected.begin() + at);
    }
    const int readsBefore = opened.inner->reads;
    // Bytes the write did not touch still come from the mapping; after a cut nothing does.
    const uint8_t* bytes = nullptr;
    ASSERT_TRUE(opened.file->ViewInPlace(100, 500, bytes));
    EXPECT_EQ(0, std::memcmp(bytes, expected.data() + 100, 500));
    EXPECT_EQ(opened.inner->reads - readsBefore, c.cut ? 1 : 0);
    // Whatever overlaps the written bytes, or lies behind the cut, is never the mapping's.
    EXPECT_EQ(expected, ReadBack(*opened.file, 0, expected.size()));
    if (opened.file->ViewInPlace(at - 50, 100, bytes)) {
      EXPECT_EQ(0, std::memcmp(bytes, expected.data() + at - 50, 100));
    }
    Bytes out(1);
    EXPECT_EQ(!c.cut, opened.file->ReadAt(2 * kWindow, out.data(), 1));
    EXPECT_EQ(1, maps) << "no second mapping after a change";
  }
}

TEST(MappedReads, OnlyTheStretchesReadAreBroughtInAndARefusedOneIsReadFromTheFile) {
  // A file of several stretches, of which a run looks at two places only, as a command on a
  // large store with free space between its records does.
  const uint32_t stretch = 256u << 10;
  const Bytes contents = Pattern(6 * stretch + 1000);
  FaultyEnv env;
  int maps = 0;
  Opened opened = Open(env, contents, true, true, maps);
  ASSERT_TRUE(opened.file);
  opened.inner->bringIns.refuseFrom = 5 * stretch;
  const uint8_t* bytes = nullptr;
  ASSERT_TRUE(opened.file->ViewInPlace(stretch + 10, 193, bytes));
  EXPECT_EQ(0, std::memcmp(bytes, contents.data() + stretch + 10, 193));
  // Across the end of a stretch: the next is brought in too, once.
  ASSERT_TRUE(opened.file->ViewInPlace(3 * stretch - 100, 193, bytes));
  ASSERT_TRUE(opened.file->ViewInPlace(3 * stretch + 500, 193, bytes));
  EXPECT_EQ(0, std::memcmp(bytes, contents.data() + 3 * stretch + 500, 193));
  EXPECT_EQ(Bytes(contents.begin() + stretch, contents.begin() + stretch + 40),
            ReadBack(*opened.file, stretch, 40));
  const std::vector<std::pair<uint32_t, uint32_t>> expected = {
      {stretch, stretch}, {2 * stretch, stretch}, {3 * stretch, stretch}};
  EXPECT_EQ(expected, opened.inner->bringIns.asked) << "nothing else of the file was read in";
  EXPECT_EQ(0, opened.inner->reads);

  // The last stretch, shorter than the others, cannot be brought in: its bytes come from the
  // file, as often as they are asked for, and the system is not asked again.
  for (int pass = 0; pass < 2; ++pass) {
    EXPECT_EQ(Bytes(contents.begin() + 6 * stretch, contents.end()),
              ReadBack(*opened.file, 6 * stretch, 1000));
  }
  EXPECT_GT(opened.inner->reads, 0);
  EXPECT_EQ(std::make_pair(6 * stretch, 1000u), opened.inner->bringIns.asked.back());
  EXPECT_EQ(4u, opened.inner->bringIns.asked.size());
}

TEST(MappedReads, AMappingThatShowsWritesServesWrittenBytesAndOutlivesGrowthButNotACut) {
  const Bytes contents = Pattern(4 * kWindow);
  const Bytes changed(300, 0xEE);
  const uint32_t at = 2 * kWindow - 100;
  FaultyEnv env;
  int maps = 0;
  Opened opened = Open(env, contents, true, true, maps, true);
  ASSERT_TRUE(opened.file);
  ASSERT_EQ(contents, ReadBack(*opened.file, 0, contents.size()));
  ASSERT_TRUE(opened.file->WriteAt(at, changed.data(), changed.size()));
  Bytes expected = contents;
  std::copy(changed.begin(), changed.end(), expected.begin() + at);
  // Growing the file keeps the mapping; the new bytes lie beyond it and come from the file.
  ASSERT_TRUE(opened.file->SetEnd(5 * kWindow));
  expected.resize(5 * kWindow, 0);
  const int readsBefore = opened.inner->reads;
  const uint8_t* bytes = nullptr;
  ASSERT_TRUE(opened.file->ViewInPlace(at - 50, 400, bytes));
  EXPECT_EQ(0, std::memcmp(bytes, expected.data() + at - 50, 400));
  EXPECT_EQ(readsBefore, opened.inner->reads) << "the written bytes came from the mapping";
  EXPECT_EQ(expected, ReadBack(*opened.file, 0, expected.size()));
  // A cut below the mapping's end gives it up: nothing behind the cut is ever looked at.
  ASSERT_TRUE(opened.file->SetEnd(kWindow));
  expected.resize(kWindow);
  EXPECT_EQ(expected, ReadBack(*opened.file, 0, kWindow));
  Bytes out(1);
  EXPECT_FALSE(opened.file->ReadAt(2 * kWindow, out.data(), 1));
  EXPECT_EQ(1, maps);
}

TEST(MappedReads, AFailedChangeOfTheEndGivesEvenAMappingThatShowsWritesUp) {
  const Bytes contents = Pattern(4 * kWindow);
  FaultyEnv env;
  int maps = 0;
  Opened opened = Open(env, contents, true, true, maps, true);
  ASSERT_TRUE(opened.file);
  ASSERT_EQ(contents, ReadBack(*opened.file, 0, contents.size()));
  env.FailNth(FaultyEnv::Op::SetEnd, 1);
  ASSERT_FALSE(opened.file->SetEnd(5 * kWindow));
  const int readsBefore = opened.inner->reads;
  const uint8_t* bytes = nullptr;
  EXPECT_FALSE(opened.file->ViewInPlace(100, 193, bytes));
  EXPECT_EQ(Bytes(contents.begin() + 100, contents.begin() + 293),
            ReadBack(*opened.file, 100, 193));
  EXPECT_EQ(readsBefore + 1, opened.inner->reads) << "read from the file, not the mapping";
}

TEST(MappedReads, WithoutAMappingTheWindowsServeTheSameBytes) {
  const Bytes contents = Pattern(3 * kWindow + 5);
  struct Case {
    const char* what;
    bool mappable;
    bool mapped;
    int maps;
  };
  for (const Case& c : {Case{"the file cannot be mapped", false, true, 1},
                        Case{"windowed reads were asked for", true, false, 0}}) {
    SCOPED_TRACE(c.what);
    FaultyEnv env;
    int maps = 0;
    Opened opened = Open(env, contents, c.mappable, c.mapped, maps);
    ASSERT_TRUE(opened.file);
    const uint8_t* bytes = nullptr;
    ASSERT_TRUE(opened.file->ViewInPlace(100, 193, bytes));
    EXPECT_EQ(0, std::memcmp(bytes, contents.data() + 100, 193));
    EXPECT_FALSE(opened.file->ViewInPlace(kWindow - 10, 20, bytes)) << "across two windows";
    EXPECT_EQ(contents, ReadBack(*opened.file, 0, contents.size()));
    EXPECT_EQ(c.maps, maps);
  }
}

TEST(MappedReads, ReadsAsideTakeWhatAWindowHoldsAndReadTheRestAsTheyAre) {
  const Bytes contents = Pattern(8 * kWindow);
  FaultyEnv env;
  int maps = 0;
  Opened opened = Open(env, contents, true, false, maps);
  ASSERT_TRUE(opened.file);
  EXPECT_EQ(ReadBack(*opened.file, 100, 193),
            Bytes(contents.begin() + 100, contents.begin() + 293));
  const int filled = opened.inner->reads;
  opened.file->ReadAside(true);
  // Inside the window the pass filled: no read. Elsewhere, pages a few KiB apart, as the
  // journal's originals lie: one read each, of exactly those bytes, and no window dragged in.
  EXPECT_EQ(ReadBack(*opened.file, 2048, 1024),
            Bytes(contents.begin() + 2048, contents.begin() + 3072));
  EXPECT_EQ(opened.inner->reads, filled);
  for (uint32_t at = kWindow + 1024; at < 2 * kWindow; at += 5 * 1024) {
    EXPECT_EQ(ReadBack(*opened.file, at, 1024),
              Bytes(contents.begin() + at, contents.begin() + at + 1024));
  }
  const int aside = opened.inner->reads;
  EXPECT_EQ(aside, filled + 7);
  EXPECT_EQ(ReadBack(*opened.file, kWindow + 1024, 1024),
            Bytes(contents.begin() + kWindow + 1024, contents.begin() + kWindow + 2048));
  EXPECT_EQ(opened.inner->reads, aside + 1) << "no window was filled aside";
  opened.file->ReadAside(false);
  // The pass goes on in its window as if nothing had come between.
  EXPECT_EQ(ReadBack(*opened.file, 400, 500),
            Bytes(contents.begin() + 400, contents.begin() + 900));
  EXPECT_EQ(opened.inner->reads, aside + 1);
}

}  // namespace
}  // namespace store_test

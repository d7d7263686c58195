// A store reached through a symbolic link, on real files: its journal lives beside the file the
// link leads to, so a crash through one name is rolled back through every other.
#ifndef _WIN32

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "platform/env.h"
#include "tests/store/store_test_util.h"
#include "tests/support/directory_listing.h"
#include "tests/support/file_bytes.h"
#include "tests/support/temp_dir.h"

namespace store_test {
namespace {

// The real Env, for a run that dies once the store has been written and flushed behind a
// published journal (the first flush after a create): every later call fails, as nothing runs
// after a kill. What it leaves on disk is what a kill in the middle of a commit leaves.
class DiesAfterStoreFlush : public platform::Env {
 public:
  explicit DiesAfterStoreFlush(platform::Env& real) : real_(real) {}

  std::unique_ptr<platform::File> OpenExisting(const std::string& path, platform::OpenMode mode,
                                               platform::OpenError& error) override {
    if (dead_) return Refuse(error);
    return Wrap(real_.OpenExisting(path, mode, error));
  }
  std::unique_ptr<platform::File> CreateNew(const std::string& path, const uint8_t* contents,
                                            uint32_t size, platform::OpenError& error) override {
    if (dead_) return Refuse(error);
    return Created(real_.CreateNew(path, contents, size, error));
  }
  std::unique_ptr<platform::File> CreateNewFilled(const std::string& path, uint32_t size,
                                                  const ContentsFiller& fill,
                                                  platform::OpenError& error) override {
    if (dead_) return Refuse(error);
    return Created(real_.CreateNewFilled(path, size, fill, error));
  }
  bool RemoveFile(const std::string& path) override { return !dead_ && real_.RemoveFile(path); }
  std::string FinalPath(const std::string& path, platform::File& opened) override {
    return real_.FinalPath(path, *static_cast<DyingFile&>(opened).inner);
  }
  uint32_t Tick() override { return real_.Tick(); }
  void SleepMilliseconds(uint32_t ms) override { real_.SleepMilliseconds(ms); }

 private:
  struct DyingFile : platform::File {
    DyingFile(DiesAfterStoreFlush& env, std::unique_ptr<platform::File> file)
        : owner(env), inner(std::move(file)) {}
    bool ReadAt(uint32_t offset, uint8_t* data, uint32_t count) override {
      return !owner.dead_ && inner->ReadAt(offset, data, count);
    }
    bool WriteAt(uint32_t offset, const uint8_t* data, uint32_t count) override {
      return !owner.dead_ && inner->WriteAt(offset, data, count);
    }
    bool Flush() override {
      if (owner.dead_ || !inner->Flush()) return false;
      owner.dead_ = owner.created_;
      return true;
    }
    bool GetSize(uint32_t& size) override { return !owner.dead_ && inner->GetSize(size); }
    bool SetEnd(uint32_t size) override { return !owner.dead_ && inner->SetEnd(size); }

    DiesAfterStoreFlush& owner;
    std::unique_ptr<platform::File> inner;
  };

  std::unique_ptr<platform::File> Refuse(platform::OpenError& error) {
    error = platform::OpenError::Other;
    return nullptr;
  }
  std::unique_ptr<platform::File> Wrap(std::unique_ptr<platform::File> file) {
    if (!file) return nullptr;
    return std::unique_ptr<platform::File>(new DyingFile(*this, std::move(file)));
  }
  std::unique_ptr<platform::File> Created(std::unique_ptr<platform::File> file) {
    created_ = created_ || file != nullptr;
    return Wrap(std::move(file));
  }

  platform::Env& real_;
  bool created_ = false;
  bool dead_ = false;
};

TEST(SymlinkedStore, ACrashThroughTheLinkIsRolledBackThroughTheFileItself) {
  const std::string dir = support::MakeTempDir();
  ASSERT_FALSE(dir.empty());
  ASSERT_EQ(mkdir((dir + "/A").c_str(), 0777), 0);
  ASSERT_EQ(mkdir((dir + "/B").c_str(), 0777), 0);
  const std::string real = dir + "/B/" + kPath;
  const std::string link = dir + "/A/" + kPath;
  platform::Env& env = platform::DefaultEnv();
  const Bytes data = Pattern(9, 1);
  {
    TestStore store(env, false, true, 20, 0xFFFFFFFFu, real.c_str());
    ASSERT_NE(store.Add(data.data(), 9), FreeId);
  }
  Bytes before;
  ASSERT_TRUE(support::ReadFileBytes(real, before));
  ASSERT_EQ(symlink((std::string("../B/") + kPath).c_str(), link.c_str()), 0);

  {
    DiesAfterStoreFlush dying(env);
    TestStore store(dying, false, true, 20, 0xFFFFFFFFu, link.c_str());
    ASSERT_TRUE(store.IsOpen());
    EXPECT_EQ(store.Add(data.data(), 9), FreeId);
  }
  Bytes halfChanged;
  ASSERT_TRUE(support::ReadFileBytes(real, halfChanged));
  ASSERT_NE(halfChanged, before);
  // The journal is beside the file, not beside the link.
  EXPECT_EQ(support::ListDirectory(dir + "/A"), std::vector<std::string>{kPath});
  EXPECT_EQ(support::ListDirectory(dir + "/B"),
            (std::vector<std::string>{kPath, std::string(kPath) + "-journal"}));

  {
    TestStore store(env, false, true, 20, 0xFFFFFFFFu, real.c_str());
    ASSERT_TRUE(store.IsOpen());
  }
  Bytes after;
  ASSERT_TRUE(support::ReadFileBytes(real, after));
  EXPECT_EQ(after, before);
  EXPECT_EQ(support::ListDirectory(dir + "/B"), std::vector<std::string>{kPath});
  support::RemoveTree(dir);
}

}  // namespace
}  // namespace store_test

#endif  // _WIN32

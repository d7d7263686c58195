// What only the operating system's Env meets: directories and devices at a store's path.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/env.h"
#include "support/temp_dir.h"

namespace {

using platform::OpenError;
using platform::OpenMode;

class DefaultEnvTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(dir_.empty()); }
  void TearDown() override { support::RemoveTree(dir_); }

  std::string dir_ = support::MakeTempDir();
};

// Only a regular file can be a store: anything else of that name is refused, not opened.
TEST_F(DefaultEnvTest, OpenExistingRefusesWhatIsNoRegularFile) {
  std::string subdir = dir_ + "/subdir";
  ASSERT_TRUE(std::filesystem::create_directory(subdir));
#ifdef _WIN32
  const std::string device = "NUL";
#else
  const std::string device = "/dev/null";
#endif
  for (const std::string& path : {subdir, device}) {
    for (OpenMode mode : {OpenMode::ReadOnly, OpenMode::ReadWrite}) {
      SCOPED_TRACE(path + (mode == OpenMode::ReadOnly ? " read-only" : " read-write"));
      OpenError error = OpenError::None;
      EXPECT_EQ(platform::DefaultEnv().OpenExisting(path, mode, error), nullptr);
      EXPECT_EQ(error, OpenError::Other);
    }
  }
}

TEST_F(DefaultEnvTest, CreateNewRefusesADirectoryOfThatName) {
  std::string subdir = dir_ + "/subdir";
  ASSERT_TRUE(std::filesystem::create_directory(subdir));
  OpenError error = OpenError::None;
  EXPECT_EQ(platform::DefaultEnv().CreateNew(subdir, error), nullptr);
  EXPECT_TRUE(error == OpenError::Exists || error == OpenError::Other);
  EXPECT_TRUE(std::filesystem::is_directory(subdir));
}

TEST_F(DefaultEnvTest, CreateNewInAMissingDirectoryIsNotFound) {
  OpenError error = OpenError::None;
  EXPECT_EQ(platform::DefaultEnv().CreateNew(dir_ + "/no-such-dir/file", error), nullptr);
  EXPECT_EQ(error, OpenError::NotFound);
}

}  // namespace

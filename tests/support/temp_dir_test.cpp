// The scratch-directory, whole-file and listing helpers that the file-based tests stand on.
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/directory_listing.h"
#include "tests/support/file_bytes.h"

namespace {

// Checks the helpers on real files: directories are made and removed, bytes are written and read
// back, and names are listed. Each test works in a directory from MakeTempDir and removes it
// itself.
TEST(TempDirTest, EachCallMakesANewEmptyDirectoryAndRemoveTreeTakesAll) {
  std::string a = support::MakeTempDir();
  std::string b = support::MakeTempDir();
  ASSERT_FALSE(a.empty());
  ASSERT_FALSE(b.empty());
  EXPECT_NE(a, b);
  EXPECT_TRUE(std::filesystem::is_empty(a));
  ASSERT_TRUE(std::filesystem::create_directory(a + "/sub"));
  // A file inside a subdirectory means RemoveTree has to go down the tree, as a directory that is
  // not empty cannot be removed directly.
  ASSERT_TRUE(support::WriteFileBytes(a + "/sub/f", {1, 2, 3}));
  support::RemoveTree(a);
  support::RemoveTree(b);
  EXPECT_FALSE(std::filesystem::exists(a));
  EXPECT_FALSE(std::filesystem::exists(b));
  support::RemoveTree(a);  // already gone: nothing happens
}

TEST(FileBytesTest, BytesRoundTripExactlyAndAMissingFileFails) {
  std::string dir = support::MakeTempDir();
  ASSERT_FALSE(dir.empty());
  // On Windows a text-mode stream would translate the line ends and take 0x1A as the end of the
  // file, so these values show whether both directions stay binary.
  const std::vector<uint8_t> bytes = {'a', '\r', '\n', 0, 0xFF, '\n', 0x1A, 'z'};
  ASSERT_TRUE(support::WriteFileBytes(dir + "/f", bytes));
  std::vector<uint8_t> back;
  ASSERT_TRUE(support::ReadFileBytes(dir + "/f", back));
  EXPECT_EQ(back, bytes);
  ASSERT_TRUE(support::WriteFileBytes(dir + "/f", {'x'}));  // replaces, never appends
  ASSERT_TRUE(support::ReadFileBytes(dir + "/f", back));
  EXPECT_EQ(back, std::vector<uint8_t>({'x'}));
  EXPECT_FALSE(support::ReadFileBytes(dir + "/missing", back));
  // The parent directory does not exist, and opening the file for writing does not create it.
  EXPECT_FALSE(support::WriteFileBytes(dir + "/no-dir/f", bytes));
  support::RemoveTree(dir);
}

TEST(DirectoryListingTest, ListsEveryNameSortedAndNothingForAMissingDirectory) {
  std::string dir = support::MakeTempDir();
  ASSERT_FALSE(dir.empty());
  EXPECT_TRUE(support::ListDirectory(dir).empty());
  // Written before "a", so the expected order below differs from the order of creation.
  ASSERT_TRUE(support::WriteFileBytes(dir + "/b.new-1-0", {}));
  ASSERT_TRUE(support::WriteFileBytes(dir + "/a", {1}));
  ASSERT_TRUE(std::filesystem::create_directory(dir + "/c"));
  // The listing must name c but not this file, since it does not descend into subdirectories.
  ASSERT_TRUE(support::WriteFileBytes(dir + "/c/inside", {2}));
  EXPECT_EQ(support::ListDirectory(dir), std::vector<std::string>({"a", "b.new-1-0", "c"}));
  support::RemoveTree(dir);
  EXPECT_TRUE(support::ListDirectory(dir).empty());
}

}  // namespace

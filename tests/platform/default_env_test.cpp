// What only the operating system's Env meets: directories and devices at a store's path, other
// names for the same file, and another process holding a file (the open_probe helper program).
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/env.h"
#include "tests/support/directory_listing.h"
#include "tests/support/file_bytes.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace {

using platform::File;
using platform::OpenError;
using platform::OpenMode;
using Names = std::vector<std::string>;

const std::vector<uint8_t> kTen = {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9'};

class DefaultEnvTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(dir_.empty()); }
  void TearDown() override { support::RemoveTree(dir_); }

  // A file holding kTen in the test directory.
  std::string FileWith(const std::string& name) {
    std::string path = dir_ + "/" + name;
    EXPECT_TRUE(support::WriteFileBytes(path, kTen));
    return path;
  }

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

// Nothing is replaced, and the temporary file the create started with is gone again.
TEST_F(DefaultEnvTest, CreateNewRefusesWhatIsNoRegularFileAndLeavesNothingBehind) {
  ASSERT_TRUE(std::filesystem::create_directory(dir_ + "/subdir"));
  Names names = {"subdir"};
  Names paths = {dir_ + "/subdir"};
#ifdef _WIN32
  // A device name stays a device name in any directory and with any extension.
  paths.push_back(dir_ + "\\NUL");
#endif
  for (const std::string& path : paths) {
    SCOPED_TRACE(path);
    OpenError error = OpenError::None;
    EXPECT_EQ(platform::DefaultEnv().CreateNew(path, kTen.data(), 10, error), nullptr);
    EXPECT_EQ(error, OpenError::Other);
    EXPECT_EQ(support::ListDirectory(dir_), names);
  }
  EXPECT_TRUE(std::filesystem::is_directory(dir_ + "/subdir"));
  EXPECT_TRUE(support::ListDirectory(dir_ + "/subdir").empty());
}

TEST_F(DefaultEnvTest, CreateNewInAMissingDirectoryIsNotFound) {
  OpenError error = OpenError::None;
  EXPECT_EQ(platform::DefaultEnv().CreateNew(dir_ + "/no-such-dir/file", nullptr, 0, error),
            nullptr);
  EXPECT_EQ(error, OpenError::NotFound);
  EXPECT_TRUE(support::ListDirectory(dir_).empty());
}

// Whether this process holds a file is decided by the file, not by the name it was opened by.
TEST_F(DefaultEnvTest, AnotherNameForAFileThisProcessHoldsIsHeldHere) {
  std::string path = FileWith("store");
  std::string alias = dir_ + "/./store";
  platform::Env& env = platform::DefaultEnv();
  OpenError error = OpenError::Other;
  std::unique_ptr<File> held = env.OpenExisting(path, OpenMode::ReadWrite, error);
  ASSERT_NE(held, nullptr);
  EXPECT_EQ(env.OpenExisting(alias, OpenMode::ReadOnly, error), nullptr);
  EXPECT_EQ(error, OpenError::HeldHere);
  held.reset();
  EXPECT_NE(env.OpenExisting(alias, OpenMode::ReadWrite, error), nullptr);
}

// The lines open_probe printed, one OpenError name each, without the "\r" of Windows text mode.
std::vector<std::string> Lines(const std::string& out) {
  std::vector<std::string> lines;
  std::string line;
  for (char c : out) {
    if (c == '\n') {
      lines.push_back(line);
      line.clear();
    } else if (c != '\r') {
      line += c;
    }
  }
  return lines;
}

// This process holds three files; a second process (open_probe) opens them and files of its
// own. What this process holds is Busy there, what the probe holds itself is HeldHere.
TEST_F(DefaultEnvTest, AFileHeldByAnotherProcessIsBusyThere) {
  platform::Env& env = platform::DefaultEnv();
  OpenError error = OpenError::Other;
  std::string writing = FileWith("writing");
  std::string reading = FileWith("reading");
  std::string created = dir_ + "/created";
  std::string free = FileWith("free");
  std::unique_ptr<File> a = env.OpenExisting(writing, OpenMode::ReadWrite, error);
  std::unique_ptr<File> b = env.OpenExisting(reading, OpenMode::ReadOnly, error);
  std::unique_ptr<File> c = env.CreateNew(created, kTen.data(), 10, error);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  ASSERT_NE(c, nullptr);

  const struct Step {
    const char* how;
    std::string path;
    const char* expected;
  } steps[] = {
      {"ro", writing, "Busy"},
      {"rw", writing, "Busy"},
      {"rw", reading, "Busy"},
      {"ro", reading, "None"},  // readers share
      {"ro", created, "Busy"},
      {"create", created, "Exists"},
      {"rw", free, "None"},
      {"ro", free, "HeldHere"},
      {"rw", free, "HeldHere"},
      {"create", dir_ + "/probe-made", "None"},
      {"rw", dir_ + "/probe-made", "HeldHere"},
      {"ro", dir_ + "/missing", "NotFound"},
  };
  std::vector<std::string> args;
  std::vector<std::string> expected;
  for (const Step& step : steps) {
    args.push_back(step.how);
    args.push_back(step.path);
    expected.push_back(step.expected);
  }
  std::string out;
  ASSERT_EQ(support::RunProcess(support::NativePath(OPEN_PROBE_PATH), args, "", out), 0);
  EXPECT_EQ(Lines(out), expected);

  // The probe's files went with it; this process never held them.
  EXPECT_NE(env.OpenExisting(free, OpenMode::ReadWrite, error), nullptr);
  EXPECT_NE(env.OpenExisting(dir_ + "/probe-made", OpenMode::ReadWrite, error), nullptr);
  EXPECT_EQ(support::ListDirectory(dir_),
            Names({"created", "free", "probe-made", "reading", "writing"}));
}

}  // namespace

// A mapping shows the file's bytes as they are; a file of no bytes has nothing to map. Cutting
// through the File while mapped is the caller's to avoid, and so is writing, unless the mapping
// shows writes.
TEST_F(DefaultEnvTest, MapForReadingShowsTheFilesBytesForEitherMode) {
  const std::string path = FileWith("mapped");
  for (OpenMode mode : {OpenMode::ReadOnly, OpenMode::ReadWrite}) {
    OpenError error = OpenError::None;
    std::unique_ptr<File> file = platform::DefaultEnv().OpenExisting(path, mode, error);
    ASSERT_TRUE(file);
    std::unique_ptr<platform::MappedBytes> whole = file->MapForReading(10);
    ASSERT_TRUE(whole);
    EXPECT_EQ(kTen, std::vector<uint8_t>(whole->Data(), whole->Data() + 10));
    std::unique_ptr<platform::MappedBytes> head = file->MapForReading(3);
    ASSERT_TRUE(head);
    EXPECT_EQ(0, std::memcmp(head->Data(), "012", 3));
    // Bringing pages in changes nothing the mapping shows, from any offset, up to its end.
    EXPECT_TRUE(whole->BringIn(0, 10));
    EXPECT_TRUE(whole->BringIn(7, 3));
    EXPECT_EQ(kTen, std::vector<uint8_t>(whole->Data(), whole->Data() + 10));
    EXPECT_FALSE(file->MapForReading(0));
  }
  {
    // Where the mapping says it shows writes (one page cache behind both), it does.
    OpenError error = OpenError::None;
    std::unique_ptr<File> file =
        platform::DefaultEnv().OpenExisting(path, OpenMode::ReadWrite, error);
    ASSERT_TRUE(file);
    std::unique_ptr<platform::MappedBytes> mapped = file->MapForReading(10);
    ASSERT_TRUE(mapped);
#ifdef _WIN32
    EXPECT_FALSE(mapped->ShowsWrites()) << "Windows does not promise it for written files";
#else
    EXPECT_TRUE(mapped->ShowsWrites());
#endif
    const uint8_t x[2] = {'x', 'y'};
    ASSERT_TRUE(file->WriteAt(4, x, 2));
    if (mapped->ShowsWrites()) {
      EXPECT_EQ(0, std::memcmp(mapped->Data() + 3, "3xy6", 4));
    }
  }
  // The mappings are gone with their objects: the file can be cut and removed now.
  OpenError error = OpenError::None;
  std::unique_ptr<File> file =
      platform::DefaultEnv().OpenExisting(path, OpenMode::ReadWrite, error);
  ASSERT_TRUE(file);
  EXPECT_TRUE(file->SetEnd(4));
  file.reset();
  EXPECT_TRUE(platform::DefaultEnv().RemoveFile(path));
}

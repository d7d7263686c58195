// The companion on a store of gibibytes: a sound header and one block at the start of a sparse
// 3 GiB file. Every reading command works on it, and so does merge-preview with it as the source
// or the store, and (where the system reports it) none takes memory for the size of the file: it
// reads the header, the chain and the records, no more.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

#ifndef _WIN32
#include <sys/resource.h>
#endif

namespace {

constexpr uint64_t kSize = 3ull << 30;

using support::TextLines;

TEST(InspectLargeFile, EveryReadingCommandWorksOnASparseStoreOfGibibytesInLittleMemory) {
  const std::string dir = support::MakeTempDir();
  ASSERT_FALSE(dir.empty());
  std::string out;
  ASSERT_EQ(support::RunProcess(support::NativePath(TARVENIX_TOOL_PATH),
                                {"ADD", "1", "1", "mail", "g.exe", "s.exe", "m.dll", "0", "1", "2"},
                                dir, out),
            1);
  std::error_code error;
  std::filesystem::resize_file(dir + "/svcmgr.ini", kSize, error);
  if (error) {
    support::RemoveTree(dir);
    GTEST_SKIP() << "the file system refuses a file of 3 GiB: " << error.message();
  }
  const std::string inspect = support::NativePath(TARVENIX_INSPECT_PATH);

  EXPECT_EQ(support::RunProcess(inspect, {"check"}, dir, out), 0);
  EXPECT_EQ(TextLines(out), "svcmgr.ini: sound, 1 record in 1 block\n");

  EXPECT_EQ(support::RunProcess(inspect, {"list", "--format", "tsv"}, dir, out), 0);
  EXPECT_NE(TextLines(out).find("\nmail\tg.exe\ts.exe\tm.dll\t0\t1\t2\t\t\t0x"), std::string::npos)
      << out;

  EXPECT_EQ(support::RunProcess(inspect, {"dump"}, dir, out), 0);
  EXPECT_EQ(TextLines(out).rfind("TARVENIX-DUMP 1 entries-per-block 20 records 1\n0x", 0), 0u)
      << out;

  EXPECT_EQ(support::RunProcess(inspect, {"stat"}, dir, out), 0);
  EXPECT_NE(TextLines(out).find("file size:      3221225472 bytes\n"), std::string::npos) << out;
  EXPECT_NE(TextLines(out).find("compaction:     shrinks the file by 0 bytes, releases 0 blocks\n"),
            std::string::npos)
      << out;

#ifndef _WIN32
  // The largest resident size of any program this test ran: reading the file whole took 3 GB.
  struct rusage usage = {};
  ASSERT_EQ(getrusage(RUSAGE_CHILDREN, &usage), 0);
  EXPECT_LT(usage.ru_maxrss, 128L << 10) << "KiB";  // ru_maxrss is in KiB
#endif
  EXPECT_EQ(std::filesystem::file_size(dir + "/svcmgr.ini"), kSize);
  support::RemoveTree(dir);
}

// The largest resident size of any program this test process ran, in KiB; 0 where the system
// does not tell it.
long LargestChildKiB() {
#ifndef _WIN32
  struct rusage usage = {};
  if (getrusage(RUSAGE_CHILDREN, &usage) == 0) return usage.ru_maxrss;
#endif
  return 0;
}

// The preview once read both files whole: 6.3 GB for a source of 3 GiB. It runs the merge on
// copy-on-write views of them instead, as MERGE runs on the files, in either argument form: the
// one-name form only reads the source, the directory form compacts it as MERGE would.
TEST(InspectLargeFile, MergePreviewOfASparseStoreOfGibibytesTakesLittleMemory) {
  const std::string dir = support::MakeTempDir();
  ASSERT_FALSE(dir.empty());
  const std::string tool = support::NativePath(TARVENIX_TOOL_PATH);
  std::string out;
  ASSERT_EQ(support::RunProcess(
                tool, {"ADD", "1", "1", "web", "g.exe", "w.exe", "w.dll", "0", "1", "2"}, dir, out),
            1);
  // The large file becomes the source under another name; a small store takes its place.
  std::error_code error;
  std::filesystem::rename(dir + "/svcmgr.ini", dir + "/big.ini", error);
  ASSERT_FALSE(error) << error.message();
  ASSERT_EQ(
      support::RunProcess(tool, {"ADD", "1", "1", "mail", "g.exe", "s.exe", "m.dll", "0", "1", "2"},
                          dir, out),
      1);
  std::filesystem::resize_file(dir + "/big.ini", kSize, error);
  if (error) {
    support::RemoveTree(dir);
    GTEST_SKIP() << "the file system refuses a file of 3 GiB: " << error.message();
  }
  const std::string inspect = support::NativePath(TARVENIX_INSPECT_PATH);
  const std::string added = "Change  ConnName  Id  Field  Old  New\nadded   web\n";

  EXPECT_EQ(support::RunProcess(inspect, {"merge-preview", "big.ini"}, dir, out), 1);
  EXPECT_EQ(TextLines(out), added);
  EXPECT_EQ(support::RunProcess(inspect, {"merge-preview", "big.ini", "."}, dir, out), 1);
  EXPECT_EQ(TextLines(out), added);
  // The large file as the store, the small one as the source: its entry would be added there.
  std::filesystem::rename(dir + "/svcmgr.ini", dir + "/small.ini", error);
  ASSERT_FALSE(error) << error.message();
  std::filesystem::rename(dir + "/big.ini", dir + "/svcmgr.ini", error);
  ASSERT_FALSE(error) << error.message();
  EXPECT_EQ(support::RunProcess(inspect, {"merge-preview", "small.ini"}, dir, out), 1);
  EXPECT_EQ(TextLines(out), "Change  ConnName  Id  Field  Old  New\nadded   mail\n");

  EXPECT_LT(LargestChildKiB(), 128L << 10);
  EXPECT_EQ(std::filesystem::file_size(dir + "/svcmgr.ini"), kSize);
  support::RemoveTree(dir);
}

}  // namespace

// Out of memory: an allocation the system refuses once ended both programs by an uncaught
// std::bad_alloc (SIGABRT, status 134, nothing said). The handler on its own, in both builds;
// then the two programs run with their address space limited, on files that ask for a gibibyte
// at once: each ends with its one line and a failure status of its own. Those are POSIX only (the
// limit is set by the shell's ulimit, which Windows does not have), and none runs under
// AddressSanitizer, which reports such allocations itself and whose shadow memory alone is
// larger than any such limit.
#include "platform/out_of_memory.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/file_bytes.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir_fixture.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TARVENIX_TEST_UNDER_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define TARVENIX_TEST_UNDER_ASAN 1
#endif

namespace {

constexpr uint32_t kGibibyte = 1u << 30;

// Runs program with args in dir with 256 MiB of address space, its standard error collected
// with its standard output.
int RunLimited(const std::string& dir, const std::string& program,
               const std::vector<std::string>& args, std::string& out) {
  std::vector<std::string> words = {"-c", "ulimit -v 262144 && exec \"$0\" \"$@\" 2>&1", program};
  words.insert(words.end(), args.begin(), args.end());
  return support::RunProcess("/bin/sh", words, dir, out);
}

void PutU32(std::vector<uint8_t>& bytes, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

uint32_t GetU32(const std::vector<uint8_t>& bytes, size_t at) {
  uint32_t value = 0;
  for (int i = 0; i < 4; ++i) value |= uint32_t(bytes[at + i]) << (8 * i);
  return value;
}

// The handler itself, in both builds: an allocation that no system can give ends the process with
// the line and the status given, where it would otherwise have thrown std::bad_alloc.
TEST(OutOfMemoryDeathTest, AnAllocationThatCannotBeHadEndsWithTheLineAndTheStatus) {
#if defined(TARVENIX_TEST_UNDER_ASAN)
  GTEST_SKIP() << "AddressSanitizer reports an allocation of this size itself";
#endif
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        platform::EndOnOutOfMemory("some-program", 3);
        void* never = ::operator new(SIZE_MAX / 2);
        ::operator delete(never);
      },
      ::testing::ExitedWithCode(3), "^some-program: out of memory\n$");
}

class OutOfMemory : public support::TempDirTest {
 protected:
  void SetUp() override {
#if defined(_WIN32) || defined(TARVENIX_TEST_UNDER_ASAN)
    GTEST_SKIP() << "needs a POSIX shell's ulimit and a build without AddressSanitizer";
#endif
    TempDirTest::SetUp();
  }
};

TEST_F(OutOfMemory, TheCompanionSaysSoOnOneLineAndFails) {
  // A dump the size of a gibibyte (sparse): load reads it whole.
  std::error_code error;
  {
    std::vector<uint8_t> none;
    ASSERT_TRUE(support::WriteFileBytes(dir + "/big.dump", none));
  }
  std::filesystem::resize_file(dir + "/big.dump", kGibibyte, error);
  if (error) GTEST_SKIP() << "the file system refuses a file of 1 GiB: " << error.message();
  std::string out;
  EXPECT_EQ(RunLimited(dir, TARVENIX_INSPECT_PATH, {"load", "big.dump", "new.ini"}, out), 3);
  EXPECT_EQ(out, "tarvenix-inspect: out of memory\n");
  EXPECT_FALSE(std::filesystem::exists(dir + "/new.ini"));
}

TEST_F(OutOfMemory, TheToolSaysSoOnOneLineAndFails) {
  std::string out;
  ASSERT_EQ(support::RunProcess(TARVENIX_TOOL_PATH,
                                {"ADD", "1", "1", "web", "g.exe", "w.exe", "w.dll", "0", "1", "2"},
                                dir, out),
            1);
  // The one record, at the first entry of the first block (behind the 16-byte header and the
  // block's next offset), made a gibibyte long in a sparse file: the merge copies it whole.
  std::vector<uint8_t> store;
  ASSERT_TRUE(support::ReadFileBytes(dir + "/svcmgr.ini", store));
  ASSERT_EQ(GetU32(store, 28), 193u);
  const uint32_t offset = GetU32(store, 24);
  PutU32(store, 28, kGibibyte);
  ASSERT_TRUE(support::WriteFileBytes(dir + "/big.ini", store));
  std::filesystem::remove(dir + "/svcmgr.ini");
  std::error_code error;
  std::filesystem::resize_file(dir + "/big.ini", uint64_t(offset) + kGibibyte, error);
  if (error) GTEST_SKIP() << "the file system refuses a file of 1 GiB: " << error.message();

  EXPECT_EQ(RunLimited(dir, TARVENIX_TOOL_PATH, {"MERGE", "big.ini"}, out), 1);
  EXPECT_EQ(out, "tarvenix: out of memory\n");
  EXPECT_EQ(std::filesystem::file_size(dir + "/big.ini"), uint64_t(offset) + kGibibyte);
}

}  // namespace

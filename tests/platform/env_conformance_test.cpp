// One suite that every Env must pass: the operating system's own (in a fresh temporary
// directory), the in-memory one of the companion's `load`, the faulty one around it that
// the store's tests use, and the overlay the companion's dry runs use (over files of an
// in-memory Env). The store relies on exactly these
// behaviours: create with contents only when missing and leave no temporary file, removal,
// whole-count transfers, and the share modes that keep a second opener out, in this process
// too (HeldHere, since both openers are this process).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/env.h"
#include "platform/memory_env.h"
#include "platform/overlay_env.h"
#include "tests/support/directory_listing.h"
#include "tests/support/faulty_env.h"
#include "tests/support/file_bytes.h"
#include "tests/support/temp_dir.h"

// A named namespace, so that CTest names each case after its Env: "...<conformance::OnMemoryEnv>".
namespace conformance {

using platform::Env;
using platform::File;
using platform::OpenError;
using platform::OpenMode;
using Bytes = std::vector<uint8_t>;
using Names = std::vector<std::string>;

// The operating system's Env on files in a directory of their own.
class OnDefaultEnv {
 public:
  // Each test has its own fixture and so its own directory. DefaultEnv is shared by the whole
  // process, and the separate directories are what keep the tests' files apart.
  OnDefaultEnv() : dir_(support::MakeTempDir()) {}
  ~OnDefaultEnv() { support::RemoveTree(dir_); }
  // SetUp asserts this, and a failure there keeps the test body from running. With an empty dir_,
  // PathOf("new") would be "/new", a file in the root directory.
  bool Ready() const { return !dir_.empty(); }
  Env& env() { return platform::DefaultEnv(); }
  std::string PathOf(const std::string& name) const { return dir_ + "/" + name; }
  bool Exists(const std::string& path) const {
    // The overload with an error code does not throw: a path that cannot be examined counts as
    // missing.
    std::error_code error;
    return std::filesystem::exists(path, error);
  }
  Bytes Contents(const std::string& path) const {
    Bytes bytes;
    support::ReadFileBytes(path, bytes);
    return bytes;
  }
  void Put(const std::string& path, const Bytes& bytes) {
    // A failed ASSERT leaves only this function, not the test that called it, and it compiles only
    // because Put returns void.
    ASSERT_TRUE(support::WriteFileBytes(path, bytes));
  }
  // Everything in the directory, sorted: a temporary file left behind shows here.
  Names List() const { return support::ListDirectory(dir_); }

 private:
  std::string dir_;
};

// The in-memory Env, bare or with the tests' faults around it (none armed).
template <typename MemoryKind>
class OnMemory {
 public:
  bool Ready() const { return true; }
  Env& env() { return env_; }
  // List cuts this prefix off again by its length of 4, so the two have to change together.
  std::string PathOf(const std::string& name) const { return "mem/" + name; }
  bool Exists(const std::string& path) const { return env_.Exists(path); }
  Bytes Contents(const std::string& path) const { return env_.Contents(path); }
  void Put(const std::string& path, const Bytes& bytes) { env_.SetContents(path, bytes); }
  // The names come in the order Paths gives them. The tests compare them with sorted lists, so
  // that order has to be sorted as well.
  Names List() const {
    Names names;
    for (const std::string& path : env_.Paths()) names.push_back(path.substr(4));  // "mem/"
    return names;
  }

 private:
  MemoryKind env_;
};

// Files put here are real files of a MemoryEnv below, attached to the overlay; what the suite
// writes stays in the overlay.
class OnOverlayEnv {
 public:
  bool Ready() const { return true; }
  Env& env() { return env_; }
  std::string PathOf(const std::string& name) const { return "overlay/" + name; }
  bool Exists(const std::string& path) const { return env_.Exists(path); }
  // Reads through the overlay's own OpenExisting, so a file still held for writing is refused here
  // and looks empty. Tests therefore close their file before they ask for its contents. A missing
  // file and a failed read also give no bytes.
  Bytes Contents(const std::string& path) {
    OpenError error = OpenError::None;
    std::unique_ptr<File> file = env_.OpenExisting(path, OpenMode::ReadOnly, error);
    uint32_t size = 0;
    Bytes bytes;
    if (!file || !file->GetSize(size)) return bytes;
    bytes.resize(size);
    if (size > 0 && !file->ReadAt(0, bytes.data(), size)) bytes.clear();
    return bytes;
  }
  void Put(const std::string& path, const Bytes& bytes) {
    // A number of its own for each file ("real/0", "real/1") keeps the files below apart, whatever
    // paths the overlay shows them under. List asks only the overlay, so these names do not appear
    // in it.
    const std::string real = "real/" + std::to_string(puts_++);
    below_.SetContents(real, bytes);
    OpenError error = OpenError::None;
    ASSERT_TRUE(env_.Attach(path, below_.OpenExisting(real, OpenMode::ReadOnly, error)));
  }
  Names List() const {
    Names names;
    for (const std::string& path : env_.Paths()) names.push_back(path.substr(8));  // "overlay/"
    return names;
  }

 private:
  platform::MemoryEnv below_;  // declared first: the overlay holds files of it
  platform::OverlayEnv env_;
  int puts_ = 0;
};
// Classes of their own rather than aliases: an alias would appear in the test names as the
// OnMemory template with its argument.
class OnMemoryEnv : public OnMemory<platform::MemoryEnv> {};
class OnFaultyEnv : public OnMemory<support::FaultyEnv> {};

// Each byte is the digit of its own offset, so a read from the wrong place shows in the values.
const Bytes kTen = {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9'};

// How a test holds a file holding kTen: opened read-only or read-write, or made by CreateNew.
enum class Holder { ReadOnly, ReadWrite, Created };

// RemoveFileRefusesAFileThatIsHeld also builds file names from these words, so they must stay
// valid as part of a path.
const char* HolderName(Holder holder) {
  switch (holder) {
    case Holder::ReadOnly:
      return "read-only";
    case Holder::ReadWrite:
      return "read-write";
    case Holder::Created:
      return "created";
  }
  // Reached only by a value outside the enum. The switch has no default, so that a compiler can
  // warn when a new Holder is not handled.
  return "?";
}

// Under supplies the Env and a way to reach its files from outside the calls being tested. The
// base class depends on the template parameter, which is why the tests have to write this-> before
// its members.
template <typename Under>
class EnvConformanceTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(under_.Ready()); }

  std::unique_ptr<File> Open(const std::string& path, OpenMode mode) {
    // Starts as Other, so that None after a successful open must have been set by the call. The
    // check below then requires the pointer and the error to agree. On failure the caller gets
    // null and has to test for it.
    OpenError error = OpenError::Other;
    std::unique_ptr<File> file = under_.env().OpenExisting(path, mode, error);
    EXPECT_EQ(file != nullptr, error == OpenError::None);
    return file;
  }
  std::unique_ptr<File> Create(const std::string& path, const Bytes& contents = Bytes()) {
    OpenError error = OpenError::Other;
    std::unique_ptr<File> file = under_.env().CreateNew(
        path, contents.empty() ? nullptr : contents.data(), uint32_t(contents.size()), error);
    EXPECT_EQ(file != nullptr, error == OpenError::None);
    return file;
  }
  OpenError CreateError(const std::string& path, const Bytes& contents) {
    // Starts as None, the opposite of Create, so that a refusal which forgets to set the error is
    // noticed by the caller's comparison.
    OpenError error = OpenError::None;
    EXPECT_EQ(under_.env().CreateNew(path, contents.data(), uint32_t(contents.size()), error),
              nullptr);
    return error;
  }
  // The file at path, holding kTen, held by holder.
  std::unique_ptr<File> Hold(Holder holder, const std::string& path) {
    // CreateNew makes the file itself, so for Created the path must still be free. The other two
    // holders need the file put there first.
    if (holder == Holder::Created) return Create(path, kTen);
    under_.Put(path, kTen);
    return Open(path, holder == Holder::ReadOnly ? OpenMode::ReadOnly : OpenMode::ReadWrite);
  }
  // The file at path with bytes in it, closed again.
  std::string FileWith(const std::string& name, const Bytes& bytes) {
    std::string path = under_.PathOf(name);
    under_.Put(path, bytes);
    return path;
  }
  // For an empty file this asks for 0 bytes at offset 0, and that read must succeed too.
  static Bytes ReadAll(File& file) {
    uint32_t size = 0;
    EXPECT_TRUE(file.GetSize(size));
    Bytes bytes(size);
    EXPECT_TRUE(file.ReadAt(0, bytes.data(), size));
    return bytes;
  }

  Under under_;
};

using EnvKinds = ::testing::Types<OnDefaultEnv, OnMemoryEnv, OnFaultyEnv, OnOverlayEnv>;
// Each TYPED_TEST below runs once for each type in EnvKinds. A further Env joins the suite through
// a wrapper with Ready, env, PathOf, Exists, Contents, Put and List, added to that list.
TYPED_TEST_SUITE(EnvConformanceTest, EnvKinds);

// --- opening and creating ------------------------------------------------------------------------

TYPED_TEST(EnvConformanceTest, CreateNewMakesAnEmptyFileOpenForWriting) {
  std::string path = this->under_.PathOf("new");
  std::unique_ptr<File> file = this->Create(path);
  ASSERT_NE(file, nullptr);
  // Starts at a wrong value, so that the 0 expected below has to come from GetSize.
  uint32_t size = 99;
  ASSERT_TRUE(file->GetSize(size));
  EXPECT_EQ(size, 0u);
  ASSERT_TRUE(file->WriteAt(0, kTen.data(), 10));
  EXPECT_EQ(this->ReadAll(*file), kTen);
  EXPECT_TRUE(file->Flush());
  file.reset();
  EXPECT_EQ(this->under_.Contents(path), kTen);
}

TYPED_TEST(EnvConformanceTest, CreateNewHoldsExactlyItsContentsAndLeavesNoOtherName) {
  Bytes big(70000);  // more than one transfer on some systems
  // i * 7 alone would repeat every 256 bytes and hide a piece written twice or in the wrong place.
  // The second term shifts the pattern: byte 0 is 0, byte 256 is 1 and byte 65536 is 5.
  for (size_t i = 0; i < big.size(); ++i) big[i] = uint8_t(i * 7 + i / 251);
  struct Case {
    const char* name;
    Bytes contents;
  } cases[] = {{"empty", {}}, {"one", {0}}, {"ten", kTen}, {"big", big}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = this->under_.PathOf(c.name);
    std::unique_ptr<File> file = this->Create(path, c.contents);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(this->ReadAll(*file), c.contents);
    // Held as a ReadWrite open is: even a reader is kept out.
    OpenError error = OpenError::None;
    EXPECT_EQ(this->under_.env().OpenExisting(path, OpenMode::ReadOnly, error), nullptr);
    EXPECT_EQ(error, OpenError::HeldHere);
    file.reset();
    EXPECT_EQ(this->under_.Contents(path), c.contents);
  }
  // A temporary file left over from any of the four creates would appear as a further name.
  EXPECT_EQ(this->under_.List(), Names({"big", "empty", "one", "ten"}));
}

TYPED_TEST(EnvConformanceTest, CreateNewFilledWritesWhatTheFillerMakesInOrder) {
  Bytes big(200000);  // several pieces
  // As above, the division keeps distant pieces from looking alike: byte 0 is 0, byte 65536 is 128
  // and byte 131072 is 1.
  for (size_t i = 0; i < big.size(); ++i) big[i] = uint8_t(i * 13 + i / 509);
  uint32_t expected = 0;
  bool inOrder = true;
  auto fill = [&](uint32_t offset, uint8_t* data, uint32_t n) {
    // Each piece must begin where the one before it ended. A gap, a repeat or a step back makes
    // inOrder false, and it stays false. The size of the pieces is left to the Env.
    inOrder = inOrder && offset == expected;
    expected = offset + n;
    std::copy(big.begin() + offset, big.begin() + offset + n, data);
    return true;
  };
  OpenError error = OpenError::None;
  std::string path = this->under_.PathOf("filled");
  std::unique_ptr<File> file =
      this->under_.env().CreateNewFilled(path, uint32_t(big.size()), fill, error);
  ASSERT_NE(file, nullptr);
  EXPECT_TRUE(inOrder);
  // inOrder would also hold if the calls had stopped early, so the end of the last piece is
  // compared with the full size.
  EXPECT_EQ(expected, big.size());
  file.reset();
  EXPECT_EQ(this->under_.Contents(path), big);

  // A filler that gives up leaves nothing behind.
  auto givesUp = [&](uint32_t offset, uint8_t*, uint32_t n) {
    // Accepts pieces that end within the first 100000 bytes and refuses the first one that goes
    // further. With pieces of 65536 bytes the first would pass and the second, ending at 131072,
    // would fail; a single piece of 200000 would be refused at once.
    return offset + n <= big.size() / 2;
  };
  EXPECT_EQ(this->under_.env().CreateNewFilled(this->under_.PathOf("abandoned"),
                                               uint32_t(big.size()), givesUp, error),
            nullptr);
  EXPECT_EQ(error, OpenError::Other);
  EXPECT_EQ(this->under_.List(), Names({"filled"}));
}

TYPED_TEST(EnvConformanceTest, CreateNewNeverReplacesAnExistingFileHeldOrNot) {
  const Bytes other = {'n', 'e', 'w'};
  const struct Case {
    const char* name;
    bool held;
    Holder holder;
  } cases[] = {
      {"closed", false, Holder::ReadOnly},
      {"held-read-only", true, Holder::ReadOnly},
      {"held-read-write", true, Holder::ReadWrite},
      {"held-created", true, Holder::Created},
  };
  Names names;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = this->under_.PathOf(c.name);
    names.push_back(c.name);
    std::unique_ptr<File> holder = this->Hold(c.holder, path);
    ASSERT_NE(holder, nullptr);
    // The closed case uses its Holder only to get the file made, then lets go of it before the
    // create.
    if (!c.held) holder.reset();
    // Exists is expected even while this process holds the file: for a create, the name being
    // taken counts before the question of who holds it.
    EXPECT_EQ(this->CreateError(path, other), OpenError::Exists);
    holder.reset();
    EXPECT_EQ(this->under_.Contents(path), kTen);
  }
  // The cases are not in name order: "held-created" comes last in the table but sorts before
  // "held-read-only".
  std::sort(names.begin(), names.end());
  EXPECT_EQ(this->under_.List(), names);
}

TYPED_TEST(EnvConformanceTest, CreateNewOfAFileJustCreatedAndClosedIsExists) {
  std::string path = this->under_.PathOf("twice");
  // The returned file is a temporary that is destroyed with this statement, so the second create
  // meets a closed file.
  ASSERT_NE(this->Create(path), nullptr);
  OpenError error = OpenError::None;
  EXPECT_EQ(this->under_.env().CreateNew(path, nullptr, 0, error), nullptr);
  EXPECT_EQ(error, OpenError::Exists);
}

TYPED_TEST(EnvConformanceTest, OpenExistingOfAMissingPathIsNotFoundAndCreatesNothing) {
  // A missing directory on the way must give the same NotFound as a missing file, not Other.
  const char* names[] = {"missing", "no-such-dir/missing"};
  for (const char* name : names) {
    for (OpenMode mode : {OpenMode::ReadOnly, OpenMode::ReadWrite}) {
      SCOPED_TRACE(std::string(name) + (mode == OpenMode::ReadOnly ? " read-only" : " read-write"));
      std::string path = this->under_.PathOf(name);
      OpenError error = OpenError::None;
      EXPECT_EQ(this->under_.env().OpenExisting(path, mode, error), nullptr);
      EXPECT_EQ(error, OpenError::NotFound);
      EXPECT_FALSE(this->under_.Exists(path));
    }
  }
}

TYPED_TEST(EnvConformanceTest, OpenExistingKeepsTheContents) {
  std::string path = this->FileWith("kept", kTen);
  // The file is closed at the end of each pass. Otherwise the read-only open would keep the
  // read-write one out.
  for (OpenMode mode : {OpenMode::ReadOnly, OpenMode::ReadWrite}) {
    std::unique_ptr<File> file = this->Open(path, mode);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(this->ReadAll(*file), kTen);
  }
  EXPECT_EQ(this->under_.Contents(path), kTen);
}

// --- removing ------------------------------------------------------------------------------------

TYPED_TEST(EnvConformanceTest, RemoveFileRemovesAndWhatIsMissingCountsAsRemoved) {
  std::string path = this->FileWith("doomed", kTen);
  EXPECT_TRUE(this->under_.env().RemoveFile(path));
  EXPECT_FALSE(this->under_.Exists(path));
  EXPECT_TRUE(this->under_.List().empty());
  EXPECT_TRUE(this->under_.env().RemoveFile(path));
  EXPECT_TRUE(this->under_.env().RemoveFile(this->under_.PathOf("no-such-dir/missing")));
  // The name is free again.
  EXPECT_NE(this->Create(path, kTen), nullptr);
}

TYPED_TEST(EnvConformanceTest, RemoveFileRefusesAFileThatIsHeld) {
  for (Holder holder : {Holder::ReadOnly, Holder::ReadWrite, Holder::Created}) {
    SCOPED_TRACE(HolderName(holder));
    std::string path = this->under_.PathOf(std::string("held-") + HolderName(holder));
    std::unique_ptr<File> file = this->Hold(holder, path);
    ASSERT_NE(file, nullptr);
    EXPECT_FALSE(this->under_.env().RemoveFile(path));
    // The refused removal must leave the holder's open file usable. Once it is closed the same
    // call succeeds, which shows that holding it was the reason for the refusal.
    EXPECT_EQ(this->ReadAll(*file), kTen);
    file.reset();
    EXPECT_EQ(this->under_.Contents(path), kTen);
    EXPECT_TRUE(this->under_.env().RemoveFile(path));
    EXPECT_FALSE(this->under_.Exists(path));
  }
}

// --- transfers -----------------------------------------------------------------------------------

TYPED_TEST(EnvConformanceTest, WritesLandAtTheirOffsetsAndAGapReadsAsZeros) {
  std::unique_ptr<File> file = this->Create(this->under_.PathOf("offsets"));
  ASSERT_NE(file, nullptr);
  ASSERT_TRUE(file->WriteAt(0, kTen.data(), 10));
  ASSERT_TRUE(file->WriteAt(4, kTen.data(), 3));   // inside: overwrites
  ASSERT_TRUE(file->WriteAt(14, kTen.data(), 2));  // beyond the end: grows, the gap is zeros
  Bytes expected = {'0', '1', '2', '3', '0', '1', '2', '7', '8', '9', 0, 0, 0, 0, '0', '1'};
  EXPECT_EQ(this->ReadAll(*file), expected);
  uint8_t middle[5] = {};
  // Bytes 6 to 10 cross from the old contents into the gap, so one read has to deliver both.
  ASSERT_TRUE(file->ReadAt(6, middle, 5));
  EXPECT_EQ(Bytes(middle, middle + 5), Bytes({'2', '7', '8', '9', 0}));
}

// A read gives the full count or fails. The read of 4 at offset 6 ends exactly at the end and
// succeeds, while 4 at offset 8 fails although 2 bytes are there. The buffer of 16 has room for
// the largest count, 11.
TYPED_TEST(EnvConformanceTest, AReadThatRunsPastTheEndFails) {
  std::string path = this->FileWith("short", kTen);
  std::unique_ptr<File> file = this->Open(path, OpenMode::ReadOnly);
  ASSERT_NE(file, nullptr);
  struct Case {
    uint32_t offset;
    uint32_t count;
    bool ok;
  } cases[] = {
      {0, 10, true}, {6, 4, true}, {8, 4, false}, {10, 1, false}, {0, 11, false}, {500, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("offset " + std::to_string(c.offset) + " count " + std::to_string(c.count));
    uint8_t buffer[16] = {};
    EXPECT_EQ(file->ReadAt(c.offset, buffer, c.count), c.ok);
  }
}

TYPED_TEST(EnvConformanceTest, AWriteEndingBeyondFourGibibytesFailsWithoutWriting) {
  std::unique_ptr<File> file = this->Create(this->under_.PathOf("huge"));
  ASSERT_NE(file, nullptr);
  // The write would end at 4294967298, which is 2 in 32 bits, so an end computed in uint32_t would
  // look small and valid. The size of 0 afterwards shows that the bytes below the limit were not
  // written either.
  EXPECT_FALSE(file->WriteAt(0xFFFFFFFEu, kTen.data(), 4));
  uint32_t size = 99;
  ASSERT_TRUE(file->GetSize(size));
  EXPECT_EQ(size, 0u);
}

TYPED_TEST(EnvConformanceTest, SetEndGrowsWithZerosAndCuts) {
  std::string path = this->FileWith("ends", kTen);
  std::unique_ptr<File> file = this->Open(path, OpenMode::ReadWrite);
  ASSERT_NE(file, nullptr);
  // The steps act on one open file, each starting from what the last one left, so their order
  // matters. Setting 3 twice covers an end that does not move. Growing from 0 to 2 must give
  // zeros, not the '0' and '1' that were cut off.
  struct Case {
    uint32_t size;
    Bytes contents;
  } cases[] = {
      {14, {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 0, 0, 0, 0}},
      {3, {'0', '1', '2'}},
      {3, {'0', '1', '2'}},
      {0, {}},
      {2, {0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("size " + std::to_string(c.size));
    ASSERT_TRUE(file->SetEnd(c.size));
    uint32_t size = 99;
    ASSERT_TRUE(file->GetSize(size));
    EXPECT_EQ(size, c.size);
    EXPECT_EQ(this->ReadAll(*file), c.contents);
  }
  ASSERT_TRUE(file->Flush());
  file.reset();
  EXPECT_EQ(this->under_.Contents(path), Bytes({0, 0}));
}

TYPED_TEST(EnvConformanceTest, AReadOnlyFileRefusesEveryChange) {
  std::string path = this->FileWith("readonly", kTen);
  std::unique_ptr<File> file = this->Open(path, OpenMode::ReadOnly);
  ASSERT_NE(file, nullptr);
  EXPECT_FALSE(file->WriteAt(0, kTen.data(), 2));
  // Appending at the end is refused just as overwriting is, and Flush fails too although nothing
  // has been written.
  EXPECT_FALSE(file->WriteAt(10, kTen.data(), 2));
  EXPECT_FALSE(file->SetEnd(3));
  EXPECT_FALSE(file->Flush());
  EXPECT_EQ(this->ReadAll(*file), kTen);
  file.reset();
  EXPECT_EQ(this->under_.Contents(path), kTen);
}

// --- share modes ---------------------------------------------------------------------------------

TYPED_TEST(EnvConformanceTest, ShareModesKeepOtherOpenersOutUntilTheHolderCloses) {
  struct Case {
    Holder first;
    OpenMode second;
    bool shared;
  } cases[] = {
      {Holder::ReadOnly, OpenMode::ReadOnly, true},
      {Holder::ReadOnly, OpenMode::ReadWrite, false},
      {Holder::ReadWrite, OpenMode::ReadOnly, false},
      {Holder::ReadWrite, OpenMode::ReadWrite, false},
      {Holder::Created, OpenMode::ReadOnly, false},
      {Holder::Created, OpenMode::ReadWrite, false},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(HolderName(c.first)) + " then " +
                 (c.second == OpenMode::ReadOnly ? "read-only" : "read-write"));
    // A new name for each case, since Hold with Created needs a path where no file exists yet.
    std::string path = this->under_.PathOf("shared" + std::to_string(n++));
    std::unique_ptr<File> first = this->Hold(c.first, path);
    ASSERT_NE(first, nullptr);

    OpenError error = OpenError::Other;
    std::unique_ptr<File> second = this->under_.env().OpenExisting(path, c.second, error);
    EXPECT_EQ(second != nullptr, c.shared);
    EXPECT_EQ(error, c.shared ? OpenError::None : OpenError::HeldHere);

    // The refused open must not have disturbed the holder.
    uint8_t byte = 0;
    EXPECT_TRUE(first->ReadAt(9, &byte, 1));
    second.reset();
    first.reset();
    // With both files closed, the mode that may have been refused above must work, so the refusal
    // came from the holder and nothing of it remains.
    EXPECT_NE(this->Open(path, c.second), nullptr);
  }
}

TYPED_TEST(EnvConformanceTest, ManyReadersShareAndAWriterWaitsForTheLast) {
  std::string path = this->FileWith("readers", kTen);
  std::unique_ptr<File> a = this->Open(path, OpenMode::ReadOnly);
  std::unique_ptr<File> b = this->Open(path, OpenMode::ReadOnly);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  // One of two readers closing must not free the file: the Env has to keep track of how many hold
  // it, not just that it is held.
  a.reset();
  OpenError error = OpenError::None;
  EXPECT_EQ(this->under_.env().OpenExisting(path, OpenMode::ReadWrite, error), nullptr);
  EXPECT_EQ(error, OpenError::HeldHere);
  b.reset();
  EXPECT_NE(this->Open(path, OpenMode::ReadWrite), nullptr);
}

}  // namespace conformance

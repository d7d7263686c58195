// MERGE run as the built program: replacing by connection name and adding the rest, whole
// records of any length, the two argument forms, and the refusals that leave both files alone.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "tests/tool/tool_run.h"

namespace tool_test {
namespace {

using store_test::EmptyStoreImage;
using store_test::MakeImage;

const std::string kBadFiles = Lines({"Bad INI files"});

const Service kA{"alpha", {"a.exe"}, {"as.exe"}, "a.dll", 1, 1, 1};
const Service kB{"beta", {"b.exe"}, {"bs.exe"}, "b.dll", 2, 2, 2};
const Service kA2{"alpha", {"a2.exe", "-v"}, {"as2.exe"}, "a2.dll", 11, 11, 11};
const Service kC{"gamma", {"c.exe"}, {"cs.exe"}, "c.dll", 3, 3, 3};

const Record* Find(const std::vector<Record>& records, RecordId id) {
  for (const Record& r : records) {
    if (r.id == id) return &r;
  }
  return nullptr;
}

// Bytes of length n that carry name at offset 8 (with its NUL) and a pattern elsewhere.
Bytes Named(const std::string& name, size_t n) {
  Bytes record(n);
  for (size_t i = 0; i < n; ++i) record[i] = static_cast<uint8_t>(i * 13 + 1);
  for (size_t i = 0; i <= name.size() && 8 + i < n; ++i) {
    record[8 + i] = i < name.size() ? static_cast<uint8_t>(name[i]) : 0;
  }
  return record;
}

class MergeTest : public ToolTest {
 protected:
  // svcmgr.ini holding A and B (added by the tool), compacted; source.ini holding A' and C.
  void MakeMainAndSource() {
    Add(kA);
    Add(kB);
    Compact();
    for (const Record& r : RecordsOf(MainStore())) (r.data == kA.Entry() ? idA : idB) = r.id;
    ASSERT_NE(idA, idB);
    StoreWriter source(PathOf("source.ini"));
    ASSERT_TRUE(source.IsOpen());
    ASSERT_NE(source.Add(kA2.Entry()), FreeId);
    ASSERT_NE(source.Add(kC.Entry()), FreeId);
  }

  // Main holds A' under A's id, B unchanged under its id, C under a new id; nothing else.
  void ExpectMerged(const Bytes& file) const {
    const std::vector<Record> records = RecordsOf(file);
    ASSERT_EQ(records.size(), 3u);
    ASSERT_NE(Find(records, idA), nullptr);
    ASSERT_NE(Find(records, idB), nullptr);
    EXPECT_EQ(Find(records, idA)->data, kA2.Entry());
    EXPECT_EQ(Find(records, idB)->data, kB.Entry());
    for (const Record& r : records) {
      if (r.id != idA && r.id != idB) {
        EXPECT_EQ(r.data, kC.Entry());
      }
    }
  }

  // Writes records, each under its id, into the store name in the test's directory.
  void WriteStore(const std::string& name, const std::vector<std::pair<RecordId, Bytes>>& records) {
    StoreWriter store(PathOf(name));
    ASSERT_TRUE(store.IsOpen());
    for (const auto& [id, data] : records) ASSERT_TRUE(store.Put(id, data)) << id;
  }

  RecordId idA = FreeId;
  RecordId idB = FreeId;
};

class MergeWord : public MergeTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(MergeWord, ReplacesByNameAddsTheRestAndPrintsNothing) {
  MakeMainAndSource();
  const Bytes source = FileBytes("source.ini");
  const ToolRun run = RunTool({GetParam(), "source.ini"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "");
  ExpectMerged(MainStore());
  // The three-argument form reads the source only.
  EXPECT_EQ(FileBytes("source.ini"), source);
}

INSTANTIATE_TEST_SUITE_P(Words, MergeWord, ::testing::Values("MERGE", "merge", "Merge"));

struct DirectoryCase {
  const char* label;
  std::string suffix;  // appended to the test's directory; "-" stands for the empty directory
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const DirectoryCase& c, std::ostream* out) { *out << c.label; }

class MergeDirectory : public MergeTest, public ::testing::WithParamInterface<DirectoryCase> {};

// Run from another directory, the four-argument form finds both files in the one given,
// whether or not it ends in a separator; an empty one is the current directory. Words behind
// the directory are not looked at.
TEST_P(MergeDirectory, NamesBothFilesInThatDirectory) {
  MakeMainAndSource();
  const std::string elsewhere = support::MakeTempDir();
  ASSERT_FALSE(elsewhere.empty());
  const bool current = GetParam().suffix == "-";
  const std::string directory = current ? "" : dir + GetParam().suffix;
  const ToolRun run = RunIn(current ? dir : elsewhere, {"MERGE", "source.ini", directory, "extra"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "");
  ExpectMerged(MainStore());
  Bytes unused;
  EXPECT_FALSE(support::ReadFileBytes(elsewhere + kSep + "svcmgr.ini", unused));
  EXPECT_FALSE(support::ReadFileBytes(elsewhere + kSep + "source.ini", unused));
  support::RemoveTree(elsewhere);
}

INSTANTIATE_TEST_SUITE_P(Spellings, MergeDirectory,
                         ::testing::Values(DirectoryCase{"WithoutSeparator", ""},
                                           DirectoryCase{"WithSeparator", kSep},
#ifdef _WIN32
                                           DirectoryCase{"WithSlash", "/"},
#endif
                                           DirectoryCase{"Empty", "-"}),
                         [](const ::testing::TestParamInfo<DirectoryCase>& instance) {
                           return instance.param.label;
                         });

TEST_F(MergeTest, AMissingSourceIsCreatedEmptyAndNothingIsMerged) {
  Add(kA);
  Compact();
  const Bytes before = MainStore();
  const ToolRun run = RunTool({"MERGE", "new.ini"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(FileBytes("new.ini"), EmptyStoreImage());
  EXPECT_EQ(MainStore(), before);
}

// Records are copied whole, with their full length, also past 2048 bytes; one too short to
// hold a name matches nothing and is added.
TEST_F(MergeTest, CopiesRecordsOfAnyLengthWhole) {
  Add(kA);
  const RecordId storedA = RecordsOf(MainStore())[0].id;
  const Bytes replacing = Named("alpha", 300);
  const Bytes big = Named("big", 3000);
  const Bytes tiny = {1, 2, 3, 4, 5};
  ASSERT_NO_FATAL_FAILURE(WriteStore("source.ini", {{1, replacing}, {2, big}, {3, tiny}}));
  const ToolRun run = RunTool({"MERGE", "source.ini"});
  EXPECT_EQ(run.status, 0);
  const std::vector<Record> records = RecordsOf(MainStore());
  ASSERT_EQ(records.size(), 3u);
  ASSERT_NE(Find(records, storedA), nullptr);
  EXPECT_EQ(Find(records, storedA)->data, replacing);
  int bigs = 0;
  int tinies = 0;
  for (const Record& r : records) {
    bigs += r.data == big;
    tinies += r.data == tiny;
  }
  EXPECT_EQ(bigs, 1);
  EXPECT_EQ(tinies, 1);
}

// The main store's ids are listed before the first source record: two source records of a new
// name are both added, and two of a stored name both replace it, the later one last.
TEST_F(MergeTest, MatchesOnlyTheRecordsThatWereThereBefore) {
  Add(kA);
  const RecordId storedA = RecordsOf(MainStore())[0].id;
  Service a1 = kA;
  Service a2 = kA;
  Service c1 = kC;
  Service c2 = kC;
  a1.text = 101;
  a2.text = 102;
  c1.text = 301;
  c2.text = 302;
  ASSERT_NO_FATAL_FAILURE(WriteStore(
      "source.ini", {{1, a1.Entry()}, {2, c1.Entry()}, {3, a2.Entry()}, {4, c2.Entry()}}));
  EXPECT_EQ(RunTool({"MERGE", "source.ini"}).status, 0);
  const std::vector<Record> records = RecordsOf(MainStore());
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(Find(records, storedA)->data, a2.Entry());
  int c1s = 0;
  int c2s = 0;
  for (const Record& r : records) {
    c1s += r.data == c1.Entry();
    c2s += r.data == c2.Entry();
  }
  EXPECT_EQ(c1s, 1);
  EXPECT_EQ(c2s, 1);
}

// Of two stored records of one name, the first in chain order is replaced, also where it lies
// far behind the other in the file (the compaction at open puts id 10 first).
TEST_F(MergeTest, ReplacesTheFirstRecordOfANameInChainOrderWhereverItLies) {
  const Bytes laterInChain = Named("alpha", 60);
  const Bytes firstInChain = Named("alpha", 50);
  ASSERT_NO_FATAL_FAILURE(WriteStore(
      "svcmgr.ini", {{20, laterInChain}, {30, Named("pad", 100000)}, {10, firstInChain}}));
  const Bytes newAlpha = Named("alpha", 40);
  ASSERT_NO_FATAL_FAILURE(WriteStore("source.ini", {{1, newAlpha}}));
  EXPECT_EQ(RunTool({"MERGE", "source.ini"}).status, 0);
  const std::vector<Record> records = RecordsOf(MainStore());
  ASSERT_EQ(records.size(), 3u);
  ASSERT_NE(Find(records, 10), nullptr);
  ASSERT_NE(Find(records, 20), nullptr);
  EXPECT_EQ(Find(records, 10)->data, newAlpha);
  EXPECT_EQ(Find(records, 20)->data, laterInChain);
}

// A name matches only the same name: not one that it starts or that starts it, whether a NUL ends
// it or the record does.
TEST_F(MergeTest, ANameMatchesOnlyTheSameNameWhereverItEnds) {
  const Bytes alpNoNul = Named("alp", 11);
  const Bytes alpha = Named("alpha", 60);
  const Bytes alphabet = Named("alphabet", 60);
  ASSERT_NO_FATAL_FAILURE(WriteStore("svcmgr.ini", {{11, alpNoNul}, {12, alpha}, {13, alphabet}}));
  const Bytes newAlpha = Named("alpha", 40);
  const Bytes newAlp = Named("alp", 30);
  const Bytes alphab = Named("alphab", 14);
  ASSERT_NO_FATAL_FAILURE(WriteStore("source.ini", {{1, newAlpha}, {2, newAlp}, {3, alphab}}));
  EXPECT_EQ(RunTool({"MERGE", "source.ini"}).status, 0);
  const std::vector<Record> records = RecordsOf(MainStore());
  ASSERT_EQ(records.size(), 4u);
  ASSERT_NE(Find(records, 11), nullptr);
  EXPECT_EQ(Find(records, 11)->data, newAlp);
  EXPECT_EQ(Find(records, 12)->data, newAlpha);
  EXPECT_EQ(Find(records, 13)->data, alphabet);
  int alphabs = 0;
  for (const Record& r : records) alphabs += r.data == alphab;
  EXPECT_EQ(alphabs, 1);
}

// A source whose index claims a record far longer than the file: it cannot be read, so it is
// passed over (without asking for the memory it claims) and the others are merged.
// A merge is one transaction: a source record that cannot be read (its entry claims far more
// bytes than the file has) fails the whole merge, which copies nothing and says so.
TEST_F(MergeTest, ASourceRecordThatCannotBeReadFailsTheWholeMerge) {
  Bytes image =
      MakeImage(20, {{16, 0, {IndexEntry{2, 260, 193}, IndexEntry{1, 260, 0xFFFFFF00u}}}}, 260);
  const Bytes c = kC.Entry();
  image.insert(image.end(), c.begin(), c.end());
  WriteFile("source.ini", image);
  const ToolRun run = RunTool({"MERGE", "source.ini"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, std::string("Merge unsuccessful.") + kLineEnd);
  EXPECT_EQ(MainStore(), EmptyStoreImage());
  EXPECT_EQ(FileBytes("source.ini"), image);
}

struct BadCase {
  const char* label;
  std::vector<std::string> args;
  Bytes source;  // the bytes of source.ini, when writeSource
  bool writeSource;
  bool foreignMain;  // svcmgr.ini is a store of another signature
};

void PrintTo(const BadCase& c, std::ostream* out) { *out << c.label; }

class BadIniFiles : public MergeTest, public ::testing::WithParamInterface<BadCase> {};

// Either store refused: both files stay byte for byte as they were and nothing is copied.
TEST_P(BadIniFiles, AreRefusedWithStatusOneAndLeftUnchanged) {
  const BadCase& c = GetParam();
  if (c.foreignMain) {
    WriteFile("svcmgr.ini", MakeImage(20, {{16, 0, {}}}, 260, 0x44434241u));
    StoreWriter source(PathOf("source.ini"));
    ASSERT_TRUE(source.IsOpen());
    ASSERT_NE(source.Add(kC.Entry()), FreeId);
  } else {
    Add(kA);
    Compact();
  }
  if (c.writeSource) WriteFile("source.ini", c.source);
  const Bytes main = MainStore();
  const Bytes source = FileBytes("source.ini");

  std::vector<std::string> args = c.args;
  for (std::string& arg : args) {
    if (arg == "<missing dir>") arg = dir + kSep + "missing";
  }
  const ToolRun run = RunTool(args);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, kBadFiles);
  EXPECT_EQ(MainStore(), main);
  EXPECT_EQ(FileBytes("source.ini"), source);
  EXPECT_FALSE(Exists("missing"));
}

const Bytes kText = {'[', 's', 'v', 'c', ']', '\r', '\n', 'a', '=', '1', '\r', '\n'};

INSTANTIATE_TEST_SUITE_P(
    Cases, BadIniFiles,
    ::testing::Values(BadCase{"TextFileSource", {"MERGE", "source.ini"}, kText, true, false},
                      BadCase{"EmptyFileSource", {"MERGE", "source.ini"}, {}, true, false},
                      BadCase{"MainStoreAsItsOwnSource", {"MERGE", "svcmgr.ini"}, {}, false, false},
                      BadCase{"NoSourceName", {"MERGE"}, {}, false, false},
                      BadCase{
                          "MainStoreOfAnotherSignature", {"MERGE", "source.ini"}, {}, false, true},
                      BadCase{"DirectoryThatDoesNotExist",
                              {"MERGE", "source.ini", "<missing dir>"},
                              {},
                              false,
                              false}),
    [](const ::testing::TestParamInfo<BadCase>& instance) { return instance.param.label; });

}  // namespace
}  // namespace tool_test

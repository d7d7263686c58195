// recover: damaged stores laid out byte by byte (cut short, a chain that loops, a repeated id,
// an extent past the end, records that are no service entry), each salvaged into a new store that
// must hold every readable record in chain order and be sound by check, with one line for each
// thing left out; then the refusals, which leave no new file; then the salvage path of the
// README with the built programs on a store that a failed copy cut short.
#include <gtest/gtest.h>

#include "tests/inspect/inspect_test_util.h"
#include "tests/support/file_bytes.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir_fixture.h"

namespace inspect_test {
namespace {

using store_test::Free;
using store_test::MakeImage;
using store_test::Rec;
using support::FaultyEnv;

const Bytes kAlpha = Entry("alpha");
const Bytes kBeta = Entry("beta");
const Bytes kGamma = Entry("gamma");
const Bytes kDelta = Entry("delta");

// The records laid in at their offsets; each must lie inside image.
Bytes Laid(Bytes image, const std::vector<std::pair<uint32_t, Bytes>>& records) {
  for (const auto& [offset, bytes] : records) image = With(image, offset, bytes);
  return image;
}

// One block at 16 (to 260) listing records 1, 2 and 3 at 260, 453 and 646: 839 bytes whole.
Bytes ThreeRecords() {
  return Laid(MakeImage(20, {{16, 0, {Rec(1, 260, 193), Rec(2, 453, 193), Rec(3, 646, 193)}}}, 839),
              {{260, kAlpha}, {453, kBeta}, {646, kGamma}});
}

// The first size bytes of image: what a copy that failed there leaves.
Bytes Cut(Bytes image, uint32_t size) {
  image.resize(size);
  return image;
}

Bytes Unterminated() {
  Bytes entry = kDelta;
  for (uint32_t i = 0; i < service_entry::TextFieldSize; ++i) {
    entry[service_entry::ServiceConnNameOffset + i] = 'x';
  }
  return entry;
}

struct SalvageCase {
  const char* name;
  Bytes damaged;
  std::vector<StoredRecord> recovered;  // in chain order
  std::vector<std::string> leftOut;     // the lines after "svcmgr.ini: left out "
  std::string summary;                  // after "new.ini: "
};

void PrintTo(const SalvageCase& c, std::ostream* os) { *os << c.name; }

std::vector<SalvageCase> SalvageCases() {
  const std::string pastTheEnd = ": it reaches past the end of the file";
  return {
      {"SoundStore",
       ThreeRecords(),
       {{1, kAlpha}, {2, kBeta}, {3, kGamma}},
       {},
       "3 records recovered from svcmgr.ini, nothing left out"},
      {"CutInsideTheLastRecord",
       Cut(ThreeRecords(), 700),
       {{1, kAlpha}, {2, kBeta}},
       {"record 0x00000003 at 0x00000286+193" + pastTheEnd},
       "2 records recovered from svcmgr.ini, 1 record left out"},
      // The second block and the record it lists came last; the cut falls in that block.
      {"CutInsideTheSecondBlock",
       Cut(Laid(MakeImage(20,
                          {{16, 839, {Rec(1, 260, 193), Rec(2, 453, 193), Rec(3, 646, 193)}},
                           {839, 0, {Rec(4, 1083, 193)}}},
                          1276),
                {{260, kAlpha}, {453, kBeta}, {646, kGamma}, {1083, kDelta}}),
           900),
       {{1, kAlpha}, {2, kBeta}, {3, kGamma}},
       {"block 1 at 0x00000347: it reaches past the end of the file, and the entries it lists are "
        "lost"},
       "3 records recovered from svcmgr.ini, 1 block left out"},
      {"ChainThatLoopsBackToItsFirstBlock",
       Laid(MakeImage(20, {{16, 260, {Rec(1, 504, 193)}}, {260, 16, {Rec(2, 697, 193)}}}, 890),
            {{504, kAlpha}, {697, kBeta}}),
       {{1, kAlpha}, {2, kBeta}},
       {"block 2 at 0x00000010: the chain leads back to it, a block already read (a loop)"},
       "2 records recovered from svcmgr.ini, 1 block left out"},
      {"RepeatedIdKeepsTheFirstRecord",
       Laid(MakeImage(20, {{16, 0, {Rec(1, 260, 193), Rec(1, 453, 193), Rec(2, 646, 193)}}}, 839),
            {{260, kAlpha}, {453, kBeta}, {646, kGamma}}),
       {{1, kAlpha}, {2, kGamma}},
       {"record 0x00000001 at 0x000001C5+193: its id is taken by the record kept at 0x00000104"},
       "2 records recovered from svcmgr.ini, 1 record left out"},
      // A first record of the id that cannot be read takes nothing from the one that can.
      {"RepeatedIdWhoseFirstRecordIsPastTheEnd",
       Laid(MakeImage(20, {{16, 0, {Rec(1, 5000, 193), Rec(1, 260, 193), Rec(2, 453, 193)}}}, 646),
            {{260, kAlpha}, {453, kBeta}}),
       {{1, kAlpha}, {2, kBeta}},
       {"record 0x00000001 at 0x00001388+193" + pastTheEnd},
       "2 records recovered from svcmgr.ini, 1 record left out"},
      // An extent past the end overlaps the records behind it, which are read all the same.
      {"ExtentPastTheEnd",
       Laid(MakeImage(
                20,
                {{16, 0, {Rec(1, 260, 193), Rec(2, 453, 5000), Rec(3, 646, 193), Free(839, 100)}}},
                839),
            {{260, kAlpha}, {453, kBeta}, {646, kGamma}}),
       {{1, kAlpha}, {3, kGamma}},
       {"record 0x00000002 at 0x000001C5+5000" + pastTheEnd},
       "2 records recovered from svcmgr.ini, 1 record left out"},
      // Records that check would find fault with in the new store stay out of it.
      {"RecordsThatAreNoServiceEntry",
       Laid(MakeImage(20,
                      {{16,
                        0,
                        {Rec(1, 260, 100), Rec(2, 360, 193), Rec(3, 0, 0), Rec(4, 553, 193),
                         Rec(5, 746, 0)}}},
                      746),
            {{360, Unterminated()}, {553, kDelta}}),
       {{4, kDelta}},
       {"record 0x00000001 at 0x00000104+100: it is 100 bytes long; a service entry has 193",
        "record 0x00000002 at 0x00000168+193: it has no terminating NUL in ServiceConnName",
        "record 0x00000003 (entry at 0x0000002C): its entry gives no offset",
        "record 0x00000005 at 0x000002EA+0: it is 0 bytes long; a service entry has 193"},
       "1 record recovered from svcmgr.ini, 4 records left out"},
  };
}

class RecoverTest : public ::testing::TestWithParam<SalvageCase> {};

TEST_P(RecoverTest, EveryReadableRecordComesBackInASoundStoreAndTheRestIsNamed) {
  const SalvageCase& c = GetParam();
  FaultyEnv env;
  env.SetContents(kPath, c.damaged);

  const Result r = Inspect(env, {"recover", kPath, "new.ini"});
  EXPECT_EQ(r.status, 0) << r.err;
  std::string lines;
  for (const std::string& line : c.leftOut) {
    lines += "tarvenix-inspect: svcmgr.ini: left out " + line + "\n";
  }
  EXPECT_EQ(r.err, lines);
  EXPECT_EQ(r.out, "new.ini: " + c.summary + "\n");
  EXPECT_EQ(env.Contents(kPath), c.damaged);  // the damaged store is only read

  ASSERT_TRUE(env.Exists("new.ini"));
  EXPECT_EQ(RecordsOf(env.Contents("new.ini")), c.recovered);
  const Result check = Inspect(env, {"check", "new.ini"});
  EXPECT_EQ(check.status, 0) << check.out;
  EXPECT_EQ(check.err, "");
}

INSTANTIATE_TEST_SUITE_P(DamagedStores, RecoverTest, ::testing::ValuesIn(SalvageCases()),
                         [](const ::testing::TestParamInfo<SalvageCase>& param) {
                           return std::string(param.param.name);
                         });

TEST(RecoverCommand, KeepsTheEntriesPerBlockAndTheChainOrderOfAStoreOfSeveralBlocks) {
  std::vector<std::pair<RecordId, Bytes>> records;
  for (uint32_t i = 0; i < 8; ++i) {
    records.push_back({(i * 37u) % 11u + 100, Entry(("svc" + std::to_string(i)).c_str())});
  }
  const Bytes damaged = StoreOf(records, 3);
  FaultyEnv env;
  env.SetContents(kPath, damaged);
  const Result r = Inspect(env, {"recover", kPath, "new.ini"});
  ASSERT_EQ(r.status, 0) << r.err;
  const Bytes made = env.Contents("new.ini");
  EXPECT_EQ(RecordsOf(made), RecordsOf(damaged));
  EXPECT_EQ(DecodeHeader(made.data()).entriesPerBlock, 3u);
}

// A copy may fail at any byte. Whatever length is left (past the first block), the new store
// holds exactly the records that the check of the cut file finds with their bytes in the file,
// with the same bytes, and it is sound.
TEST(RecoverCommand, AStoreCutAtAnyLengthGivesBackEveryRecordLeftWhole) {
  std::vector<std::pair<RecordId, Bytes>> records;
  for (uint32_t i = 0; i < 45; ++i) {
    records.push_back({i * 2654435761u % 100000u + 1, Entry(("svc" + std::to_string(i)).c_str())});
  }
  const Bytes whole = StoreOf(records);
  const std::vector<StoredRecord> all = RecordsOf(whole);
  std::vector<uint32_t> sizes;
  for (uint32_t size = 260; size < whole.size(); size += 5) sizes.push_back(size);
  sizes.push_back(static_cast<uint32_t>(whole.size()));
  for (uint32_t size : sizes) {
    SCOPED_TRACE(size);
    const Bytes damaged = Cut(whole, size);
    std::vector<StoredRecord> expected;
    const StoreReport report = VerifyStore(damaged.data(), size, 0, store_test::kSignature);
    for (const IndexEntry& e : report.recordEntries) {
      if (e.offset + e.length > size) continue;
      expected.push_back(
          {e.id, Bytes(damaged.begin() + e.offset, damaged.begin() + e.offset + e.length)});
    }
    FaultyEnv env;
    env.SetContents(kPath, damaged);
    const Result r = Inspect(env, {"recover", kPath, "new.ini"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(RecordsOf(env.Contents("new.ini")), expected);
    EXPECT_EQ(size == whole.size(), expected.size() == all.size());
  }
}

TEST(RecoverCommand, RefusalsLeaveNoNewStoreAndTheDamagedOneAsItWas) {
  const Bytes existing = {'k', 'e', 'e', 'p'};
  const Bytes text = {'[', 'm', 'a', 'i', 'l', ']', '\n'};
  const struct {
    const char* name;
    bool hasDamaged;
    Bytes damaged;
    const char* newName;
    bool newExists;
    int status;
    std::string message;
  } cases[] = {
      {"the new store's name exists", true, ThreeRecords(), "new.ini", true, 3,
       "tarvenix-inspect: new.ini: exists already; recover makes only a new store\n"},
      {"the new store named as the damaged one", true, ThreeRecords(), kPath, false, 3,
       "tarvenix-inspect: svcmgr.ini: exists already; recover makes only a new store\n"},
      {"no damaged store",
       false,
       {},
       "new.ini",
       false,
       3,
       "tarvenix-inspect: svcmgr.ini: does not exist\n"},
      {"a file of another program", true, text, "new.ini", false, 3,
       "tarvenix-inspect: svcmgr.ini: not a TARVENIX store (file too short for a header)\n"},
      {"cut inside its first block", true, Cut(ThreeRecords(), 200), "new.ini", false, 3,
       "tarvenix-inspect: svcmgr.ini: not a TARVENIX store (first block at 0x10 reaches past the "
       "end of the file)\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FaultyEnv env;
    if (c.hasDamaged) env.SetContents(kPath, c.damaged);
    if (c.newExists) env.SetContents(c.newName, existing);
    const Result r = Inspect(env, {"recover", kPath, c.newName});
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.err, c.message);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(env.Exists(kPath), c.hasDamaged);
    if (c.hasDamaged) {
      EXPECT_EQ(env.Contents(kPath), c.damaged);
    }
    if (c.newName != std::string(kPath)) {
      EXPECT_EQ(env.Exists(c.newName), c.newExists);
      if (c.newExists) {
        EXPECT_EQ(env.Contents(c.newName), existing);
      }
    }
  }
}

TEST(RecoverCommand, AFailedCreateLeavesNoNewStoreAndTellsNothingElse) {
  FaultyEnv env;
  env.SetContents(kPath, Cut(ThreeRecords(), 700));
  env.FailNth(FaultyEnv::Op::Create, 1);
  const Result r = Inspect(env, {"recover", kPath, "new.ini"});
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(r.err, "tarvenix-inspect: new.ini: cannot be created\n");
  EXPECT_EQ(r.out, "");
  EXPECT_FALSE(env.Exists("new.ini"));
}

TEST(RecoverCommand, NeedsExactlyTwoNames) {
  FaultyEnv env;
  env.SetContents(kPath, ThreeRecords());
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"recover"}, {"recover", kPath}}) {
    const Result r = Inspect(env, args);
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(Contains(r.err, "recover needs DAMAGED and NEW")) << r.err;
  }
  EXPECT_EQ(Inspect(env, {"recover", kPath, "a.ini", "b.ini"}).status, 2);
  EXPECT_FALSE(env.Exists("a.ini"));
}

// The salvage path with the built programs: the tool refuses the cut store and names the check,
// recover makes a sound store of the rest, and the tool works on that once it is in place.
class RecoverProgram : public support::TempDirTest {
 protected:
  int Run(const char* program, const std::vector<std::string>& args, std::string& out) {
    const int status = support::RunProcess(support::NativePath(program), args, dir, out);
    out = support::TextLines(out);
    return status;
  }
  std::string File(const char* name) const { return dir + "/" + name; }
};

TEST_F(RecoverProgram, AStoreCutShortIsSalvagedIntoOneThatTheToolUses) {
  std::string out;
  for (const char* name : {"alpha", "beta", "gamma"}) {
    ASSERT_EQ(Run(TARVENIX_TOOL_PATH,
                  {"ADD", "1", "1", name, "g.exe", "s.exe", "x.dll", "1", "2", "3"}, out),
              1);
  }
  Bytes store;
  ASSERT_TRUE(support::ReadFileBytes(File("svcmgr.ini"), store));
  ASSERT_EQ(store.size(), 839u);
  store.resize(store.size() - 50);  // the last record is cut
  ASSERT_TRUE(support::WriteFileBytes(File("svcmgr.ini"), store));

  ASSERT_EQ(
      Run(TARVENIX_TOOL_PATH, {"ADD", "1", "1", "delta", "g", "s", "d.dll", "1", "2", "3"}, out),
      1);
  EXPECT_EQ(out, "Add unsuccessful.\n");
  EXPECT_EQ(Run(TARVENIX_INSPECT_PATH, {"check"}, out), 1);

  EXPECT_EQ(Run(TARVENIX_INSPECT_PATH, {"recover", "svcmgr.ini", "new.ini"}, out), 0);
  EXPECT_EQ(out, "new.ini: 2 records recovered from svcmgr.ini, 1 record left out\n");
  Bytes unchanged;
  ASSERT_TRUE(support::ReadFileBytes(File("svcmgr.ini"), unchanged));
  EXPECT_EQ(unchanged, store);
  EXPECT_EQ(Run(TARVENIX_INSPECT_PATH, {"check", "new.ini"}, out), 0);
  EXPECT_EQ(out, "new.ini: sound, 2 records in 1 block\n");

  Bytes made;
  ASSERT_TRUE(support::ReadFileBytes(File("new.ini"), made));
  ASSERT_TRUE(support::WriteFileBytes(File("svcmgr.ini"), made));
  ASSERT_EQ(
      Run(TARVENIX_TOOL_PATH, {"ADD", "1", "1", "delta", "g", "s", "d.dll", "1", "2", "3"}, out),
      1);
  EXPECT_EQ(out, "Service added sucessfully\n");
  EXPECT_EQ(Run(TARVENIX_INSPECT_PATH, {"list", "--format", "tsv"}, out), 0);
  EXPECT_TRUE(Contains(out, "\nalpha\t")) << out;
  EXPECT_TRUE(Contains(out, "\nbeta\t")) << out;
  EXPECT_TRUE(Contains(out, "\ndelta\t")) << out;
  EXPECT_FALSE(Contains(out, "\ngamma\t")) << out;
}

}  // namespace
}  // namespace inspect_test

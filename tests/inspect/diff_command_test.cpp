// diff on small stores: entries matched by connection name (letter case counts), the first
// record of a name counting, fields compared one by one, records that are no entry by their
// bytes, and the three formats.
#include <gtest/gtest.h>

#include <map>

#include "store/format/store_verifier.h"
#include "tests/inspect/inspect_test_util.h"
#include "tool/merge_command.h"

namespace inspect_test {
namespace {

using support::FaultyEnv;

using platform::MemoryEnv;

EntryValues Values(const char* name, int32_t textId) {
  EntryValues v;
  v.connName = name;
  v.textId = v.extraId1 = v.extraId2 = textId;
  return v;
}

Result DiffOf(const Bytes& a, const Bytes& b, const std::vector<std::string>& options = {}) {
  FaultyEnv env;
  env.SetContents("a.ini", a);
  env.SetContents("b.ini", b);
  std::vector<std::string> args = {"diff"};
  args.insert(args.end(), options.begin(), options.end());
  args.push_back("a.ini");
  args.push_back("b.ini");
  return Inspect(env, args);
}

TEST(DiffCommand, EntriesMatchedByNameAndTheirDifferingFields) {
  EntryValues changed;
  changed.connName = "both";
  changed.service = "s2 -v";
  changed.textId = 9;
  changed.extraId1 = 9;
  changed.extraId2 = 4;
  const Bytes a = StoreOf({{1, Entry("both")}, {2, Entry("onlyA")}, {3, Entry("same")}});
  const Bytes b = StoreOf({{7, Entry("Same")}, {3, Entry("same")}, {8, Entry(changed)}});
  const Result r = DiffOf(a, b);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out,
            "Change     ConnName  IdA         IdB         Field               A  B\n"
            "changed    both      0x00000001  0x00000008  ServiceCommandLine  s  s2 -v\n"
            "changed    both      0x00000001  0x00000008  TextID              3  9\n"
            "changed    both      0x00000001  0x00000008  ExtraID1            3  9\n"
            "changed    both      0x00000001  0x00000008  ExtraID2            3  4\n"
            "only-in-A  onlyA     0x00000002\n"
            "only-in-B  Same                  0x00000007\n");

  const Result tsv = DiffOf(a, b, {"--format", "tsv"});
  EXPECT_EQ(tsv.out,
            "Change\tServiceConnName\tIdA\tIdB\tField\tA\tB\n"
            "changed\tboth\t0x00000001\t0x00000008\tServiceCommandLine\ts\ts2 -v\n"
            "changed\tboth\t0x00000001\t0x00000008\tTextID\t3\t9\n"
            "changed\tboth\t0x00000001\t0x00000008\tExtraID1\t3\t9\n"
            "changed\tboth\t0x00000001\t0x00000008\tExtraID2\t3\t4\n"
            "only-in-A\tonlyA\t0x00000002\t\t\t\t\n"
            "only-in-B\tSame\t\t0x00000007\t\t\t\n");
}

TEST(DiffCommand, SameEntriesInAnotherOrderAndUnderOtherIdsAreNoDifference) {
  const Result r = DiffOf(StoreOf({{1, Entry("x")}, {2, Entry("y")}}),
                          StoreOf({{5, Entry("y")}, {6, Entry("x")}}));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "(no differences)\n");
  EXPECT_EQ(DiffOf(StoreOf({}), StoreOf({}), {"--format", "json"}).out, "[]\n");
}

TEST(DiffCommand, TheFirstRecordOfANameCountsAndOddRecordsGoByTheirBytes) {
  EntryValues other;
  other.connName = "dup";
  other.attribs = 77;
  const Bytes shortA = {0, 0, 0, 0, 0, 0, 0, 0, 'o', 'd', 'd', 0, 1};
  Bytes shortB = shortA;
  shortB.push_back(0x5C);
  // A's second "dup" differs from B's, but only the first of a name is compared; a record too
  // short for a name is left out with a warning.
  const Bytes a = StoreOf({{1, Entry("dup")}, {2, Entry(other)}, {3, shortA}, {4, Bytes{1, 2}}});
  const Bytes b = StoreOf({{1, Entry("dup")}, {3, shortB}});
  const Result r = DiffOf(a, b, {"--format", "json"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out,
            "[\n"
            "  {\"Change\": \"changed\", \"ServiceConnName\": \"odd\", \"IdA\": \"0x00000003\", "
            "\"IdB\": \"0x00000003\", \"Fields\": [{\"Field\": \"Length\", \"A\": 13, \"B\": 14}, "
            "{\"Field\": \"Bytes\", \"A\": \"00000000000000006F64640001\", "
            "\"B\": \"00000000000000006F646400015C\"}]}\n"
            "]\n");
  EXPECT_EQ(r.err,
            "tarvenix-inspect: warning: a.ini: 1 record without a connection name left out\n"
            "tarvenix-inspect: warning: a.ini: 1 record repeating an earlier record's name "
            "left out\n");
}

// The first record of a name is the one MERGE would replace: every tarvenix run compacts the
// store when it opens it, which orders the records by id, so chain order does not decide.
TEST(DiffCommand, TheFirstRecordOfANameIsTheOneMergeReplaces) {
  EntryValues older = Values("dup", 1);
  EntryValues newer = Values("dup", 2);
  // In chain order the record of id 5 comes first, in id order the one of id 2.
  const Bytes a = StoreOf({{5, Entry(older)}, {2, Entry(newer)}, {3, Entry("x")}});
  const Bytes b = StoreOf({{9, Entry(newer)}, {8, Entry("x")}});
  const Result r = DiffOf(a, b);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "(no differences)\n");
  EXPECT_EQ(r.err,
            "tarvenix-inspect: warning: a.ini: 1 record repeating an earlier record's name "
            "left out\n");
  const Result changed = DiffOf(a, StoreOf({{9, Entry(older)}}), {"--format", "tsv"});
  EXPECT_EQ(changed.out,
            "Change\tServiceConnName\tIdA\tIdB\tField\tA\tB\n"
            "changed\tdup\t0x00000002\t0x00000009\tTextID\t2\t1\n"
            "only-in-A\tx\t0x00000003\t\t\t\t\n");

  // MERGE of a source with a third "dup" into A replaces that same record, id 2.
  FaultyEnv env;
  env.SetContents(kPath, a);
  env.SetContents("branch.ini", StoreOf({{1, Entry(Values("dup", 3))}}));
  std::vector<std::string> words = {"tarvenix", "MERGE", "branch.ini"};
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  ASSERT_EQ(MergeStores(3, argv.data(), &env), 0);
  const Bytes merged = env.Contents(kPath);
  const StoreReport report = VerifyStore(merged.data(), merged.size(), 0, store_test::kSignature);
  std::map<RecordId, Bytes> records;
  for (const IndexEntry& e : report.recordEntries) {
    records[e.id] = Bytes(merged.begin() + e.offset, merged.begin() + e.offset + e.length);
  }
  const std::map<RecordId, Bytes> expected = {
      {2, Entry(Values("dup", 3))}, {3, Entry("x")}, {5, Entry(older)}};
  EXPECT_EQ(records, expected);
}

// Whichever read of either store fails, the diff says so and writes none of its lines.
TEST(DiffCommand, AReadThatFailsAnywhereWritesNothing) {
  const Bytes a = StoreOf({{1, Entry("x")}, {2, Entry("y")}});
  EntryValues changed;
  changed.connName = "x";
  changed.service = "other.exe";
  const Bytes b = StoreOf({{5, Entry(changed)}, {6, Entry("z")}});
  uint64_t failed = 0;
  for (uint64_t n = 1;; ++n) {
    FaultyEnv env;
    env.SetContents("a.ini", a);
    env.SetContents("b.ini", b);
    // A window that cannot be filled is read again as it is: the read after fails too.
    env.FailNth(FaultyEnv::Op::Read, n);
    env.FailNth(FaultyEnv::Op::Read, n + 1);
    const Result result = Inspect(env, {"diff", "a.ini", "b.ini"});
    if (result.status != 3) {
      EXPECT_EQ(result.status, 1) << "read " << n;
      break;
    }
    ++failed;
    EXPECT_EQ(result.out, "") << "read " << n;
    EXPECT_NE(result.err.find("cannot be read"), std::string::npos) << result.err;
  }
  EXPECT_GE(failed, 2u) << "a read of each store";
}

TEST(DiffCommand, UsageAndFileProblems) {
  FaultyEnv env;
  env.SetContents("a.ini", StoreOf({{1, Entry("x")}}));
  env.SetContents("text.ini", Bytes{'h', 'i'});
  EXPECT_EQ(Inspect(env, {"diff", "a.ini"}).status, 2);
  EXPECT_EQ(Inspect(env, {"diff", "a.ini", "a.ini", "a.ini"}).status, 2);
  EXPECT_EQ(Inspect(env, {"diff", "a.ini", "missing.ini"}).status, 3);
  EXPECT_EQ(Inspect(env, {"diff", "text.ini", "a.ini"}).status, 3);
  EXPECT_FALSE(env.Exists("missing.ini"));
}

}  // namespace
}  // namespace inspect_test

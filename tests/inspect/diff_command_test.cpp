// diff on small stores: entries matched by connection name (letter case counts), the first
// record of a name counting, fields compared one by one, records that are no entry by their
// bytes, and the three formats.
#include <gtest/gtest.h>

#include "tests/inspect/inspect_test_util.h"

namespace inspect_test {
namespace {

using support::FaultyEnv;

using platform::MemoryEnv;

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

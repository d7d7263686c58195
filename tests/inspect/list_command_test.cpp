// list on sound stores in its three formats, exactly as printed, and on records that are no
// well-formed service entry: they are listed too, marked, and nothing outside them is read.
#include <gtest/gtest.h>

#include "tests/inspect/inspect_test_util.h"

namespace inspect_test {
namespace {

using store_test::MakeImage;
using store_test::Rec;
using support::FaultyEnv;

// Two entries: one with a split gather line and negative Attribs, one with bytes that need
// escaping and ExtraID1 different from TextID.
Bytes TwoEntryStore() {
  EntryValues a;
  a.connName = "alpha";
  a.gather = "gw.exe -p 5";
  a.service = "svc.exe";
  a.dll = "a.dll";
  a.attribs = -1;
  a.bitmapId = 7;
  a.textId = a.extraId1 = a.extraId2 = 9;
  EntryValues b;
  b.connName = "tab\there";
  b.gather = "g";
  b.service = "s x";
  b.dll = "b\\.dll";
  b.attribs = 0;
  b.bitmapId = 0;
  b.textId = b.extraId2 = 5;
  b.extraId1 = 6;
  return StoreOf({{0x10, Entry(a)}, {0x20, Entry(b)}});
}

Result ListOf(const Bytes& image, const std::vector<std::string>& options) {
  FaultyEnv env;
  env.SetContents(kPath, image);
  std::vector<std::string> args = {"list"};
  args.insert(args.end(), options.begin(), options.end());
  return Inspect(env, args);
}

TEST(ListCommand, TableIsAlignedWithExtraIdsOnlyWhereTheyDiffer) {
  const Result r = ListOf(TwoEntryStore(), {});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out,
            "ConnName     Gather       Service  DLL        Attribs  BitmapID  TextID  Id"
            "          Note\n"
            "alpha        gw.exe -p 5  svc.exe  a.dll      -1       7         9       0x00000010\n"
            "tab\\x09here  g            s x      b\\x5C.dll  0        0         5       0x00000020"
            "  ExtraID1=6 ExtraID2=5\n");
}

TEST(ListCommand, TsvHasFixedColumnsAndEscapedText) {
  const Result r = ListOf(TwoEntryStore(), {"--format", "tsv"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out,
            "ServiceConnName\tGatherCommandLine\tServiceCommandLine\tServiceDLLName\tAttribs\t"
            "BitmapID\tTextID\tExtraID1\tExtraID2\tRecordId\tLength\tStatus\n"
            "alpha\tgw.exe -p 5\tsvc.exe\ta.dll\t-1\t7\t9\t\t\t0x00000010\t193\tok\n"
            "tab\\x09here\tg\ts x\tb\\x5C.dll\t0\t0\t5\t6\t5\t0x00000020\t193\tok\n");
}

// Status is an array of strings whatever the record: the words of the TSV's Status field.
TEST(ListCommand, JsonIsOneObjectPerRecord) {
  const Result r = ListOf(TwoEntryStore(), {"--format=json"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out,
            "[\n"
            "  {\"RecordId\": \"0x00000010\", \"Length\": 193, \"Status\": [\"ok\"], "
            "\"ServiceConnName\": \"alpha\", \"GatherCommandLine\": \"gw.exe -p 5\", "
            "\"ServiceCommandLine\": \"svc.exe\", \"ServiceDLLName\": \"a.dll\", \"Attribs\": -1, "
            "\"BitmapID\": 7, \"TextID\": 9},\n"
            "  {\"RecordId\": \"0x00000020\", \"Length\": 193, \"Status\": [\"ok\"], "
            "\"ServiceConnName\": \"tab\\u0009here\", \"GatherCommandLine\": \"g\", "
            "\"ServiceCommandLine\": \"s x\", \"ServiceDLLName\": \"b\\\\.dll\", \"Attribs\": 0, "
            "\"BitmapID\": 0, \"TextID\": 5, \"ExtraID1\": 6, \"ExtraID2\": 5}\n"
            "]\n");
}

TEST(ListCommand, AnEmptyStoreListsNothingInEachFormat) {
  const Bytes empty = store_test::EmptyStoreImage();
  EXPECT_EQ(ListOf(empty, {}).out, "(no service entries)\n");
  EXPECT_EQ(ListOf(empty, {"--format", "json"}).out, "[]\n");
  const Result tsv = ListOf(empty, {"--format", "tsv"});
  EXPECT_EQ(tsv.status, 0);
  EXPECT_EQ(tsv.out.find('\n'), tsv.out.size() - 1);  // the heading line only
}

// A store the companion cannot read to the end is never half listed: whichever read fails, in
// whichever format, nothing reaches standard output and one line says why.
TEST(ListCommand, AReadThatFailsAnywhereListsNothing) {
  const Bytes image = TwoEntryStore();
  for (const std::vector<std::string>& options :
       {std::vector<std::string>{}, {"--format", "tsv"}, {"--format", "json"}}) {
    SCOPED_TRACE(options.empty() ? "table" : options[1]);
    uint64_t failed = 0;
    for (uint64_t n = 1;; ++n) {
      FaultyEnv env;
      env.SetContents(kPath, image);
      // A window that cannot be filled is read again as it is: the read after fails too.
      env.FailNth(FaultyEnv::Op::Read, n);
      env.FailNth(FaultyEnv::Op::Read, n + 1);
      std::vector<std::string> args = {"list"};
      args.insert(args.end(), options.begin(), options.end());
      const Result result = Inspect(env, args);
      if (result.status == 0) break;
      ++failed;
      EXPECT_EQ(result.status, 3) << "read " << n;
      EXPECT_EQ(result.out, "") << "read " << n;
      EXPECT_NE(result.err.find("cannot be read"), std::string::npos) << result.err;
    }
    EXPECT_GT(failed, 0u);
  }
}

// Record 1 is sound; 2 is too short; 3 has a connection name without NUL; 4 reaches past the
// end of the file, which holds nothing but zeros behind 746.
Bytes RecordsThatAreNoEntries() {
  Bytes unterminated = Entry("x");
  std::fill_n(unterminated.begin() + service_entry::ServiceConnNameOffset,
              service_entry::TextFieldSize, uint8_t{'A'});
  Bytes image = MakeImage(
      20, {{16, 0, {Rec(1, 260, 193), Rec(2, 453, 100), Rec(3, 553, 193), Rec(4, 746, 193)}}}, 800);
  image = With(image, 260, Entry("good"));
  image = With(image, 453, Bytes(100, 0x41));
  return With(image, 553, unterminated);
}

TEST(ListCommand, RecordsThatAreNoEntriesAreListedAndMarked) {
  const std::string thirtyAs(30, 'A');
  const Result r = ListOf(RecordsThatAreNoEntries(), {"--format", "tsv"});
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(Contains(r.out, "good\tg\ts\tdll\t1\t2\t3\t\t\t0x00000001\t193\tok\n"));
  EXPECT_TRUE(Contains(r.out, "\n\t\t\t\t\t\t\t\t\t0x00000002\t100\tlength=100\n"));
  EXPECT_TRUE(Contains(r.out, "\n" + thirtyAs +
                                  "\tg\ts\tdll\t1\t2\t3\t\t\t0x00000003\t193\t"
                                  "unterminated=ServiceConnName\n"));
  EXPECT_TRUE(Contains(r.out, "\n\t\t\t\t\t\t\t\t\t0x00000004\t193\toutside-file\n"));
  // The store itself is damaged (record 4): a warning on err, the listing still complete.
  EXPECT_TRUE(Contains(r.err, "warning: svcmgr.ini has 1 problem"));

  const Result json = ListOf(RecordsThatAreNoEntries(), {"--format", "json"});
  EXPECT_TRUE(Contains(json.out,
                       "{\"RecordId\": \"0x00000002\", \"Length\": 100, "
                       "\"Status\": [\"length=100\"]}"));
  EXPECT_TRUE(Contains(json.out,
                       "\"Status\": [\"unterminated=ServiceConnName\"], "
                       "\"ServiceConnName\": \"" +
                           thirtyAs + "\""));
  const Result table = ListOf(RecordsThatAreNoEntries(), {});
  EXPECT_TRUE(Contains(table.out, "0x00000004  outside-file\n"));
}

TEST(ListCommand, ADamagedChainIsListedAsFarAsItLeads) {
  // The second block links back to the first: record 1 is listed once, with a warning.
  Bytes image = MakeImage(20, {{16, 260, {Rec(1, 504, 193)}}, {260, 16, {}}}, 697);
  image = With(image, 504, Entry("once"));
  const Result r = ListOf(image, {"--format", "tsv"});
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(Contains(r.out, "once\t"));
  EXPECT_EQ(r.out.find("once\t"), r.out.rfind("once\t"));
  EXPECT_TRUE(Contains(r.err, "warning: svcmgr.ini has 1 problem"));
}

TEST(ListCommand, AFileThatIsNoStoreIsRefused) {
  Bytes image = store_test::EmptyStoreImage();
  image[4] ^= 0xFF;  // the magic
  const Result r = ListOf(image, {});
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(r.out, "");
  EXPECT_TRUE(Contains(r.err, "svcmgr.ini: not a TARVENIX store (wrong magic"));
}

}  // namespace
}  // namespace inspect_test

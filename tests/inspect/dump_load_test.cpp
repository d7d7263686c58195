// dump and load: the exact dump of a small store, the round trip dump -> load -> dump (same
// text, same records under the same ids, in the same chain order), and load's refusals.
#include <gtest/gtest.h>

#include <cstring>

#include "tests/inspect/inspect_test_util.h"

namespace inspect_test {
namespace {

using store_test::MakeImage;
using store_test::Rec;
using support::FaultyEnv;

TEST(DumpCommand, WritesAHeaderAndOneLinePerRecord) {
  FaultyEnv env;
  env.SetContents(kPath, StoreOf({{0xAB, {0x00, 0x7F, 0xFF}}, {0x05, {}}}));
  const Result r = Inspect(env, {"dump"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out,
            "TARVENIX-DUMP 1 entries-per-block 20 records 2\n"
            "0x000000AB 3 007FFF\n"
            "0x00000005 0\n");
}

TEST(DumpCommand, ARecordOutsideTheFileRefusesTheWholeDump) {
  FaultyEnv env;
  env.SetContents(kPath, MakeImage(20, {{16, 0, {Rec(1, 260, 4), Rec(2, 264, 100)}}}, 300));
  const Result r = Inspect(env, {"dump"});
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(r.out, "");
  EXPECT_TRUE(Contains(r.err, "record 0x00000002 reaches past the end of the file"));
}

TEST(DumpLoad, RoundTripKeepsTextIdsBytesAndOrder) {
  // Service entries and other records, more than one block holds, ids not in order.
  std::vector<std::pair<RecordId, Bytes>> records;
  for (uint32_t i = 0; i < 25; ++i) {
    const RecordId id = (i * 7919u) % 1000u + 1;
    records.push_back({id, i % 3 ? Entry(("svc" + std::to_string(i)).c_str())
                                 : store_test::Pattern(i * 13, static_cast<uint8_t>(i))});
  }
  records.push_back({0xFFFFFFFEu, {}});
  for (uint32_t entriesPerBlock : {20u, 3u}) {
    SCOPED_TRACE(entriesPerBlock);
    FaultyEnv env;
    const Bytes original = StoreOf(records, entriesPerBlock);
    env.SetContents(kPath, original);
    const Result first = Inspect(env, {"dump"});
    ASSERT_EQ(first.status, 0) << first.err;
    env.SetContents("store.dump", Bytes(first.out.begin(), first.out.end()));

    const Result load = Inspect(env, {"load", "store.dump", "copy.ini"});
    ASSERT_EQ(load.status, 0) << load.err;
    EXPECT_EQ(load.out, "copy.ini: 26 records loaded\n");
    const Result second = Inspect(env, {"dump", "copy.ini"});
    EXPECT_EQ(second.out, first.out);
    EXPECT_EQ(RecordsOf(env.Contents("copy.ini")), RecordsOf(original));
    EXPECT_EQ(env.Contents("copy.ini").size(), original.size());
  }
}

TEST(DumpLoad, AnEmptyStoreLoadsAsTheNewEmptyStore) {
  FaultyEnv env;
  const std::string text = "TARVENIX-DUMP 1 entries-per-block 20 records 0\r\n";
  env.SetContents("empty.dump", Bytes(text.begin(), text.end()));
  EXPECT_EQ(Inspect(env, {"load", "empty.dump", "new.ini"}).status, 0);
  EXPECT_EQ(env.Contents("new.ini"), store_test::EmptyStoreImage());
}

TEST(LoadCommand, RefusesAnExistingNameAMissingDumpAndAMalformedOne) {
  const std::string good = "TARVENIX-DUMP 1 entries-per-block 20 records 1\n0x00000001 1 AA\n";
  const std::string bad = "TARVENIX-DUMP 1 entries-per-block 20 records 2\n0x00000001 1 AA\n";
  const struct {
    const char* name;
    const char* dump;  // null: no dump file
    bool targetExists;
    int status;
    std::string message;
  } cases[] = {
      {"target exists", good.c_str(), true, 3,
       "tarvenix-inspect: new.ini: exists already; load makes only a new store\n"},
      {"no dump", nullptr, false, 3, "tarvenix-inspect: in.dump: does not exist\n"},
      {"malformed dump", bad.c_str(), false, 4,
       "tarvenix-inspect: in.dump: the header announces 2 records but 1 record line follow\n"},
  };
  const Bytes existing = {'k', 'e', 'e', 'p'};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FaultyEnv env;
    if (c.dump) env.SetContents("in.dump", Bytes(c.dump, c.dump + std::strlen(c.dump)));
    if (c.targetExists) env.SetContents("new.ini", existing);
    const Result r = Inspect(env, {"load", "in.dump", "new.ini"});
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.err, c.message);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(env.Exists("new.ini"), c.targetExists);
    if (c.targetExists) {
      EXPECT_EQ(env.Contents("new.ini"), existing);
    }
  }
}

TEST(LoadCommand, AFailedCreateLeavesNoFileAtAll) {
  const std::string dump = "TARVENIX-DUMP 1 entries-per-block 20 records 1\n0x00000001 1 AA\n";
  FaultyEnv env;
  env.SetContents("in.dump", Bytes(dump.begin(), dump.end()));
  env.FailNth(support::FaultyEnv::Op::Create, 1);
  const Result r = Inspect(env, {"load", "in.dump", "new.ini"});
  EXPECT_EQ(r.status, 3);
  EXPECT_TRUE(Contains(r.err, "new.ini: cannot be created")) << r.err;
  // The new store is written under another name and published whole: nothing is left.
  EXPECT_FALSE(env.Exists("new.ini"));
}
// "load -" reads the dump from standard input, so that a dump can be piped into a new store
// (CR LF line ends, as a Windows dump has, included); its messages name standard input.
TEST(DumpLoad, LoadReadsTheDumpFromStandardInput) {
  FaultyEnv env;
  env.SetContents(kPath, StoreOf({{0x20, Entry("a")}, {0x10, {1, 2, 3}}}));
  const std::string dump = Inspect(env, {"dump"}).out;
  std::string crlf;
  for (char c : dump) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  for (const std::string& input : {dump, crlf}) {
    FaultyEnv target;
    const Result r = Inspect(target, {"load", "-", "new.ini"}, input);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "new.ini: 2 records loaded\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(target.Contents("new.ini"), env.Contents(kPath));
    EXPECT_FALSE(target.Exists("-"));
  }
  FaultyEnv target;
  const Result bad = Inspect(target, {"load", "-", "new.ini"}, "TARVENIX-DUMP 2\n");
  EXPECT_EQ(bad.status, 4);
  EXPECT_EQ(bad.out, "");
  EXPECT_TRUE(Contains(bad.err, "tarvenix-inspect: standard input: ")) << bad.err;
  EXPECT_FALSE(target.Exists("new.ini"));
  // Behind "--" a "-" is still standard input: it is no option.
  EXPECT_EQ(Inspect(target, {"load", "--", "-", "new.ini"}, dump).status, 0);
  EXPECT_EQ(target.Contents("new.ini"), env.Contents(kPath));
}

}  // namespace
}  // namespace inspect_test

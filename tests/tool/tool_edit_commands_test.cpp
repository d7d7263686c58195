// ADD, DEL and CHANGE run as the built program: what each prints, that every run ends with
// status 1, and what the store file holds afterwards. Record ids come from the tick, so the
// checks take them from the file and compare positions, lengths and the entries' bytes.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "tests/tool/tool_run.h"

namespace tool_test {
namespace {

using store_test::EmptyStoreImage;
using store_test::MakeImage;

const std::string kAdded = Lines({"Service added sucessfully"});
const std::string kExists = Lines({"Service already exists"});
const std::string kDeleted = Lines({"Delete successful."});
const std::string kNotDeleted = Lines({"Delete unsuccessful."});
const std::string kChanged = Lines({"Change successful."});

const Service kService{"name", {"g"}, {"s"}, "dll", 1, 2, 3};

// The record of id, or null.
const Record* Find(const std::vector<Record>& records, RecordId id) {
  for (const Record& r : records) {
    if (r.id == id) return &r;
  }
  return nullptr;
}

TEST_F(ToolTest, AddStoresTheEntryBehindTheFirstBlock) {
  Add(kService);
  const Bytes file = MainStore();
  const std::vector<Record> records = RecordsOf(file);
  ASSERT_EQ(records.size(), 1u);
  Bytes expected = MakeImage(20, {{16, 0, {IndexEntry{records[0].id, 260, 193}}}}, 260);
  const Bytes entry = kService.Entry();
  expected.insert(expected.end(), entry.begin(), entry.end());
  EXPECT_EQ(file, expected);
}

TEST_F(ToolTest, AddOfAnIdenticalEntryIsRefusedAndStoresNothing) {
  Add(kService);
  const Bytes before = MainStore();
  ExpectEdit(kService.Args("ADD"), kExists);
  EXPECT_EQ(MainStore(), before);
  EXPECT_EQ(RecordsOf(MainStore()).size(), 1u);
}

TEST_F(ToolTest, AddOfAnEntryDifferingOnlyInTextIdStoresASecondOne) {
  Service other = kService;
  other.text = 4;
  Add(kService);
  Add(other);
  const std::vector<Record> records = RecordsOf(MainStore());
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].offset, 260u);
  EXPECT_EQ(records[0].data, kService.Entry());
  EXPECT_EQ(records[1].offset, 453u);
  EXPECT_EQ(records[1].data, other.Entry());
  EXPECT_NE(records[0].id, records[1].id);
  EXPECT_EQ(MainStore().size(), 646u);
}

TEST_F(ToolTest, GatherWordsAreJoinedWithOneSpaceAndSplitAtTheFirst) {
  const Service service{"name", {"gw.exe", "-p", "5"}, {"svc.exe"}, "dll", 0, 0, 0};
  Add(service);
  const std::vector<Record> records = RecordsOf(MainStore());
  ASSERT_EQ(records.size(), 1u);
  const Bytes& entry = records[0].data;
  ASSERT_EQ(entry.size(), 193u);
  EXPECT_EQ(entry[0], 3);
  const std::string program(entry.begin() + 38, entry.begin() + 68);
  const std::string arguments(entry.begin() + 68, entry.begin() + 98);
  EXPECT_EQ(program, std::string("gw.exe\0-p 5", 11) + std::string(19, '\0'));
  EXPECT_EQ(arguments, "-p 5" + std::string(26, '\0'));
  EXPECT_EQ(entry, service.Entry());
}

TEST_F(ToolTest, DelRemovesTheAddedEntryAndTheNextOpenTrimsTheFile) {
  Add(kService);
  ExpectEdit(kService.Args("DEL"), kDeleted);
  EXPECT_TRUE(RecordsOf(MainStore()).empty());
  ExpectEdit(kService.Args("DEL"), kNotDeleted);
  EXPECT_EQ(MainStore(), EmptyStoreImage());
}

TEST_F(ToolTest, DelOnAnEmptyStoreIsUnsuccessful) {
  ExpectEdit(kService.Args("DEL"), kNotDeleted);
  EXPECT_EQ(MainStore(), EmptyStoreImage());
}

struct Variant {
  const char* label;
  Service service;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const Variant& c, std::ostream* out) { *out << c.label; }

class DelOfADifferentEntry : public ToolTest, public ::testing::WithParamInterface<Variant> {};

TEST_P(DelOfADifferentEntry, IsUnsuccessfulAndDeletesNothing) {
  Add(kService);
  Compact();
  const Bytes before = MainStore();
  ExpectEdit(GetParam().service.Args("DEL"), kNotDeleted);
  EXPECT_EQ(MainStore(), before);
}

Service Changed(void (*change)(Service&)) {
  Service service = kService;
  change(service);
  return service;
}

INSTANTIATE_TEST_SUITE_P(
    Fields, DelOfADifferentEntry,
    ::testing::Values(Variant{"ConnName", Changed([](Service& s) { s.name = "Name"; })},
                      Variant{"GatherLine", Changed([](Service& s) { s.gather = {"g2"}; })},
                      Variant{"ServiceLine", Changed([](Service& s) {
                                s.service = {"s", "x"};
                              })},
                      Variant{"DLLName", Changed([](Service& s) { s.dll = "dll2"; })},
                      Variant{"Attribs", Changed([](Service& s) { s.attribs = -1; })},
                      Variant{"BitmapID", Changed([](Service& s) { s.bitmap = 0; })},
                      Variant{"TextID", Changed([](Service& s) { s.text = 4; })}),
    [](const ::testing::TestParamInfo<Variant>& instance) { return instance.param.label; });

// "a b" as one word and as two words make the same line; only the count tells them apart.
TEST_F(ToolTest, DelComparesTheWordCountsToo) {
  const Service twoWords{"name", {"a", "b"}, {"s"}, "dll", 1, 2, 3};
  const Service oneWord{"name", {"a b"}, {"s"}, "dll", 1, 2, 3};
  Add(twoWords);
  ExpectEdit(oneWord.Args("DEL"), kNotDeleted);
  ExpectEdit(oneWord.Args("ADD"), kAdded);
  ExpectEdit(twoWords.Args("DEL"), kDeleted);
  const std::vector<Record> records = RecordsOf(MainStore());
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].data, oneWord.Entry());
}

TEST_F(ToolTest, ChangeOfANewNameAddsTheEntry) {
  ExpectEdit(kService.Args("CHANGE"), kChanged);
  const std::vector<Record> records = RecordsOf(MainStore());
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].data, kService.Entry());
}

TEST_F(ToolTest, ChangeOfANameInAnotherCaseAddsANewEntry) {
  Add(kService);
  const RecordId stored = RecordsOf(MainStore())[0].id;
  Service upper = kService;
  upper.name = "NAME";
  upper.attribs = 9;
  ExpectEdit(upper.Args("CHANGE"), kChanged);
  const std::vector<Record> records = RecordsOf(MainStore());
  ASSERT_EQ(records.size(), 2u);
  ASSERT_NE(Find(records, stored), nullptr);
  EXPECT_EQ(Find(records, stored)->data, kService.Entry());
  const Record& added = records[0].id == stored ? records[1] : records[0];
  EXPECT_EQ(added.data, upper.Entry());
}

// Chosen ids, so that the chain order after the store's compaction is known: ascending ids.
TEST_F(ToolTest, ChangeReplacesTheFirstOfSharedNamesKeepingItsIdAndDelFindsIt) {
  const Service other{"other", {"g"}, {"s"}, "dll", 0, 0, 0};
  Service first = kService;
  Service second = kService;
  Service third = kService;
  first.text = 10;
  second.text = 20;
  third.text = 30;
  {
    StoreWriter writer(PathOf("svcmgr.ini"));
    ASSERT_TRUE(writer.IsOpen());
    ASSERT_TRUE(writer.Put(30, third.Entry()));
    ASSERT_TRUE(writer.Put(5, other.Entry()));
    ASSERT_TRUE(writer.Put(20, second.Entry()));
    ASSERT_TRUE(writer.Put(10, first.Entry()));
  }
  Compact();
  Service changed = kService;
  changed.gather = {"new.exe", "-x"};
  changed.attribs = 77;
  ExpectEdit(changed.Args("CHANGE"), kChanged);

  std::vector<Record> records = RecordsOf(MainStore());
  ASSERT_EQ(records.size(), 4u);
  ASSERT_NE(Find(records, 10), nullptr);
  EXPECT_EQ(Find(records, 10)->data, changed.Entry());
  EXPECT_EQ(Find(records, 5)->data, other.Entry());
  EXPECT_EQ(Find(records, 20)->data, second.Entry());
  EXPECT_EQ(Find(records, 30)->data, third.Entry());

  // The replaced entry is byte for byte the one ADD would have built.
  ExpectEdit(changed.Args("ADD"), kExists);
  ExpectEdit(changed.Args("DEL"), kDeleted);
  records = RecordsOf(MainStore());
  EXPECT_EQ(records.size(), 3u);
  EXPECT_EQ(Find(records, 10), nullptr);
}

// Names are read from no more bytes than a record has: a record of 8 bytes has none, and a
// name cut by the record's end is not lengthened by what an earlier, longer read left behind.
TEST_F(ToolTest, ChangeFindsNamesOnlyInTheBytesOfEachRecord) {
  const Bytes eightBytes(8, 0);
  const Bytes emptyName(9, 0);
  Service stale = kService;
  stale.name = "zzzzef";
  const Bytes cutName = {1, 1, 1, 1, 1, 1, 1, 1, 'a', 'b', 'c', 'd'};
  {
    StoreWriter writer(PathOf("svcmgr.ini"));
    ASSERT_TRUE(writer.IsOpen());
    ASSERT_TRUE(writer.Put(1, eightBytes));
    ASSERT_TRUE(writer.Put(2, emptyName));
    ASSERT_TRUE(writer.Put(3, stale.Entry()));
    ASSERT_TRUE(writer.Put(4, cutName));
  }
  Service named = kService;

  named.name = "";
  ExpectEdit(named.Args("CHANGE"), kChanged);
  std::vector<Record> records = RecordsOf(MainStore());
  ASSERT_EQ(records.size(), 4u);
  EXPECT_EQ(Find(records, 1)->data, eightBytes);
  EXPECT_EQ(Find(records, 2)->data, named.Entry());

  named.name = "abcdef";
  ExpectEdit(named.Args("CHANGE"), kChanged);
  records = RecordsOf(MainStore());
  ASSERT_EQ(records.size(), 5u);
  EXPECT_EQ(Find(records, 3)->data, stale.Entry());
  EXPECT_EQ(Find(records, 4)->data, cutName);

  named.name = "abcd";
  ExpectEdit(named.Args("CHANGE"), kChanged);
  records = RecordsOf(MainStore());
  ASSERT_EQ(records.size(), 5u);
  EXPECT_EQ(Find(records, 4)->data, named.Entry());
}

// The read buffer starts zeroed, and the entry's last byte is 0: a record one byte short reads
// back as the whole entry unless the comparison knows how many bytes were real.
TEST_F(ToolTest, ARecordShorterThanAnEntryNeverEqualsIt) {
  const Bytes entry = kService.Entry();
  ASSERT_EQ(entry.back(), 0);
  const Bytes shorter(entry.begin(), entry.end() - 1);
  {
    StoreWriter writer(PathOf("svcmgr.ini"));
    ASSERT_TRUE(writer.IsOpen());
    ASSERT_TRUE(writer.Put(1, shorter));
  }
  ExpectEdit(kService.Args("DEL"), kNotDeleted);
  ExpectEdit(kService.Args("ADD"), kAdded);
  const std::vector<Record> records = RecordsOf(MainStore());
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(Find(records, 1)->data, shorter);
}

// Only an entry's 193 bytes are compared: a longer record that begins with them counts as it.
TEST_F(ToolTest, ARecordLongerThanAnEntryEqualsItByItsFirstBytes) {
  Bytes longer = kService.Entry();
  longer.insert(longer.end(), 7, 0x5A);
  {
    StoreWriter writer(PathOf("svcmgr.ini"));
    ASSERT_TRUE(writer.IsOpen());
    ASSERT_TRUE(writer.Put(1, longer));
  }
  ExpectEdit(kService.Args("ADD"), kExists);
  ExpectEdit(kService.Args("DEL"), kDeleted);
  EXPECT_TRUE(RecordsOf(MainStore()).empty());
}

// ADD and DEL look at every record, also behind the fiftieth.
TEST_F(ToolTest, AddAndDelCompareEveryStoredEntry) {
  std::vector<Service> services;
  {
    StoreWriter writer(PathOf("svcmgr.ini"));
    ASSERT_TRUE(writer.IsOpen());
    for (int i = 0; i < 60; ++i) {
      Service service = kService;
      service.name = "svc" + std::to_string(i);
      service.bitmap = i;
      services.push_back(service);
      ASSERT_NE(writer.Add(service.Entry()), FreeId);
    }
  }
  Compact();
  const Bytes before = MainStore();
  const std::vector<Record> records = RecordsOf(before);
  ASSERT_EQ(records.size(), 60u);
  const Record& fiftyFifth = records[54];
  const Service* copy = nullptr;
  for (const Service& service : services) {
    if (service.Entry() == fiftyFifth.data) copy = &service;
  }
  ASSERT_NE(copy, nullptr);

  ExpectEdit(copy->Args("ADD"), kExists);
  EXPECT_EQ(MainStore(), before);
  ExpectEdit(copy->Args("DEL"), kDeleted);
  const std::vector<Record> after = RecordsOf(MainStore());
  EXPECT_EQ(after.size(), 59u);
  EXPECT_EQ(Find(after, fiftyFifth.id), nullptr);
}

struct RefusedCase {
  const char* command;
  const char* outcome;
};

void PrintTo(const RefusedCase& c, std::ostream* out) { *out << c.command; }

class StoreOfAnotherSignature : public ToolTest,
                                public ::testing::WithParamInterface<RefusedCase> {};

// Another program's store under our file name: every command fails through the store, says so,
// and leaves the file as it was.
TEST_P(StoreOfAnotherSignature, FailsTheCommandAndLeavesTheFile) {
  const Bytes foreign = MakeImage(20, {{16, 0, {}}}, 260, 0x44434241u);
  WriteFile("svcmgr.ini", foreign);
  ExpectEdit(kService.Args(GetParam().command), Lines({GetParam().outcome}));
  EXPECT_EQ(MainStore(), foreign);
}

INSTANTIATE_TEST_SUITE_P(Commands, StoreOfAnotherSignature,
                         ::testing::Values(RefusedCase{"ADD", "Add unsuccessful."},
                                           RefusedCase{"DEL", "Delete unsuccessful."},
                                           RefusedCase{"CHANGE", "Change unsuccessful."}),
                         [](const ::testing::TestParamInfo<RefusedCase>& instance) {
                           return std::string(instance.param.command);
                         });

}  // namespace
}  // namespace tool_test

// The store's compaction held to the literal compaction (literal_compaction.h) on aged stores:
// stores made through the store's own operations over several boots, where the tick restarts
// low at each boot so that new ids sort ahead of every older one, deletions leave holes (runs of
// them side by side), the chain grows into freed space so that blocks lie out of file order, and
// freed records of length 0 leave empty slots that keep an offset. Every compaction the store
// makes of them, at open, on demand, within a long transaction or after a hundredth deletion,
// with the entry index on or off and with each of its lookup policies, must leave the literal
// bytes, and every record must read back. The stores come from a seeded generator: a failure
// names its case and seed, and AGED_STORE_SEED sets the first seed to run it again.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <iterator>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "tests/store/literal_compaction.h"
#include "tests/store/store_test_util.h"
#include "tests/support/seeded_random.h"

namespace store_test {
namespace {

using support::FaultyEnv;
using Records = std::map<RecordId, Bytes>;

using Random = support::SeededRandom;

// How a case ages its stores.
struct AgedCase {
  const char* name;
  uint32_t entriesPerBlock;
  uint32_t boots;
  uint32_t changesPerBoot;
  uint32_t deletePercent;      // of the changes; a third of the rest replace, the others add
  uint32_t zeroLengthPercent;  // of the records written
  uint32_t maxLength;          // 0: every record has the 193 bytes of the tool's service entries
  uint32_t seeds;
};

const AgedCase kCases[] = {
    {"OneSlotPerBlock", 1, 4, 250, 20, 0, 120, 3},
    {"TwoSlots", 2, 5, 250, 20, 10, 200, 3},
    {"ThreeSlotsManyDeletions", 3, 5, 400, 30, 0, 200, 3},
    {"FourSlotsMostlyEmptyRecords", 4, 5, 250, 25, 50, 100, 3},
    {"FiveSlotsManyEmptyRecords", 5, 6, 250, 20, 25, 300, 3},
    {"TwentySlots", 20, 8, 400, 20, 0, 600, 3},
    {"TwentySlotsManyDeletions", 20, 6, 400, 30, 15, 400, 3},
    {"TwentySlotsThousandsOfRecords", 20, 10, 500, 10, 0, 300, 2},
    {"TwentySlotsServiceEntries", 20, 8, 400, 20, 0, 0, 3},
};

// Names the case in the test's name and in its failures.
void PrintTo(const AgedCase& c, std::ostream* out) { *out << c.name; }

constexpr uint32_t kServiceEntryLength = 193;

uint64_t FirstSeed() {
  const char* given = std::getenv("AGED_STORE_SEED");
  return given ? std::strtoull(given, nullptr, 10) : 1;
}

// One store operation, decided before it is made so that a test can look at the file first.
struct Change {
  enum class Kind { Add, Replace, Delete };
  Kind kind = Kind::Add;
  RecordId id = 0;  // Replace and Delete
  Bytes data;
  uint32_t tick = 0;
};

// Decides random changes from what the store holds, with a clock that climbs from firstTick.
class Changes {
 public:
  Changes(const AgedCase& aged, uint64_t seed, uint32_t firstTick)
      : c(aged), random(seed), tick(firstTick) {}

  // preferDelete: a deletion is wanted (one that compacts), where there is a record to delete.
  Change Next(const Records& records, bool preferDelete = false) {
    Change change;
    tick += random.Below(25);  // now and then the same tick twice: the id counter tells them apart
    change.tick = tick;
    while (!run.empty()) {
      const RecordId id = run.front();
      run.pop_front();
      if (records.count(id)) {
        change.kind = Change::Kind::Delete;
        change.id = id;
        return change;
      }
    }
    const uint32_t roll = random.Below(100);
    if (!records.empty() && (preferDelete || roll < c.deletePercent)) {
      change.kind = Change::Kind::Delete;
      if (!added.empty() && random.Chance(15)) {
        // Records added one after another lie side by side: their holes touch. The last ones
        // added lie at the file's end more often than not.
        const uint32_t size = static_cast<uint32_t>(added.size());
        const uint32_t from = random.Chance(30) ? size - std::min(size, 4u) : random.Below(size);
        const uint32_t count = 2 + random.Below(3);
        for (uint32_t i = from; i < added.size() && i < from + count; ++i) run.push_back(added[i]);
      }
      change.id = Pick(records);
      return change;
    }
    if (!records.empty() && roll < c.deletePercent + (100 - c.deletePercent) / 3) {
      change.kind = Change::Kind::Replace;
      change.id = Pick(records);
      const uint32_t old = static_cast<uint32_t>(records.at(change.id).size());
      uint32_t length = old;
      switch (random.Below(4)) {
        case 0:
          // Shorter: the rest of its space stays free. Only a case with records of length 0
          // ever shrinks one to nothing.
          length = old > 1 ? random.Below(old - 1) + (c.zeroLengthPercent > 0 ? 0 : 1) : old;
          break;
        case 1:
          length = old + 1 + random.Below(c.maxLength + 1);  // longer: its space is left a hole
          break;
        case 2:
          length = NewLength();
          break;
        default:
          break;  // the same length
      }
      if (c.maxLength == 0) length = kServiceEntryLength;
      change.data = Pattern(length, static_cast<uint8_t>(random.Next()));
      return change;
    }
    change.kind = Change::Kind::Add;
    change.data = Pattern(NewLength(), static_cast<uint8_t>(random.Next()));
    return change;
  }

  // Makes the change on store and in records.
  ::testing::AssertionResult Make(TestStore& store, FaultyEnv& env, const Change& change,
                                  Records& records) {
    env.SetTick(change.tick);
    const uint32_t length = static_cast<uint32_t>(change.data.size());
    switch (change.kind) {
      case Change::Kind::Add: {
        const RecordId id = store.Add(change.data.data(), length);
        if (id == FreeId || records.count(id)) {
          return ::testing::AssertionFailure() << "Add gave id " << std::hex << id;
        }
        records[id] = change.data;
        added.push_back(id);
        break;
      }
      case Change::Kind::Replace:
        if (store.Update(change.id, change.data.data(), length) != 1) {
          return ::testing::AssertionFailure() << "Update of " << std::hex << change.id;
        }
        records[change.id] = change.data;
        break;
      case Change::Kind::Delete:
        if (store.Delete(change.id) != 1) {
          return ::testing::AssertionFailure() << "Delete of " << std::hex << change.id;
        }
        records.erase(change.id);
        break;
    }
    return ::testing::AssertionSuccess();
  }

  // A new boot: the clock starts again at tick.
  void SetClock(uint32_t firstTick) { tick = firstTick; }
  bool Chance(uint32_t percent) { return random.Chance(percent); }
  uint32_t Below(uint32_t n) { return random.Below(n); }

 private:
  RecordId Pick(const Records& records) {
    auto it = records.begin();
    std::advance(it, random.Below(static_cast<uint32_t>(records.size())));
    return it->first;
  }

  uint32_t NewLength() {
    if (c.maxLength == 0) return kServiceEntryLength;
    return random.Chance(c.zeroLengthPercent) ? 0 : 1 + random.Below(c.maxLength);
  }

  const AgedCase& c;
  Random random;
  uint32_t tick;
  std::vector<RecordId> added;  // in the order they were added, deleted ones too
  std::deque<RecordId> run;     // deletions still to make of a run side by side
};

// The file as the literal compaction (or another reference image) has it, byte for byte.
::testing::AssertionResult SameImage(const Bytes& got, const Bytes& want) {
  if (got == want) return ::testing::AssertionSuccess();
  ::testing::AssertionResult failure = ::testing::AssertionFailure();
  failure << "the file has " << got.size() << " bytes, the reference " << want.size();
  const size_t common = std::min(got.size(), want.size());
  for (size_t i = 0; i < common; ++i) {
    if (got[i] != want[i]) return failure << "; they first differ at byte " << i;
  }
  return failure;
}

// A store call's outcome as an assertion.
::testing::AssertionResult Done(bool ok, const char* what) {
  if (ok) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << what << " failed";
}

struct AgedStore {
  bool made = false;  // every change succeeded
  Bytes image;
  Records records;
};

// A store that has lived through c.boots boots: each boot is a new process (the id counter
// starts again) whose clock starts below where the boot before began, and whose store object
// compacts at open and after each hundredth deletion. Now and then a batch of changes is made
// as one transaction, as a merge does. The compactions on the way are held to the literal one
// where the file before them can be seen: an open that changes nothing, and a deletion outside a
// batch that compacts.
AgedStore Age(const AgedCase& c, uint64_t seed) {
  FaultyEnv env;
  Records records;
  Changes changes(c, seed, 0);
  auto failed = [](const ::testing::AssertionResult& result, uint32_t boot, uint32_t n) {
    if (result) return false;
    ADD_FAILURE() << result.message() << " (aging, boot " << boot << ", change " << n << ")";
    return true;
  };
  for (uint32_t boot = 0; boot < c.boots; ++boot) {
    idCounter = 0;
    changes.SetClock((c.boots - boot) * 200000 + changes.Below(1000));
    if (boot > 0) {
      const Bytes before = env.Contents(kPath);
      { TestStore quiet(env, false, true, c.entriesPerBlock); }
      if (failed(SameImage(env.Contents(kPath), literal_compaction::Compact(before)), boot, 0)) {
        return AgedStore{};
      }
    }
    TestStore store(env, false, true, c.entriesPerBlock);
    uint32_t batchLeft = 0;
    for (uint32_t n = 0; n < c.changesPerBoot; ++n) {
      if (batchLeft == 0 && changes.Chance(2)) {
        if (failed(Done(store.BeginTransaction() == 1, "BeginTransaction"), boot, n)) {
          return AgedStore{};
        }
        batchLeft = 5 + changes.Below(36);
      }
      const Change change = changes.Next(records);
      const bool compacts =
          batchLeft == 0 && change.kind == Change::Kind::Delete && store.deletesSinceCompact == 99;
      const Bytes before = compacts ? env.Contents(kPath) : Bytes();
      if (failed(changes.Make(store, env, change, records), boot, n)) return AgedStore{};
      if (compacts && failed(SameImage(env.Contents(kPath),
                                       literal_compaction::Compact(
                                           literal_compaction::FreeRecord(before, change.id))),
                             boot, n)) {
        return AgedStore{};
      }
      if (batchLeft > 0 && --batchLeft == 0 &&
          failed(Done(store.CommitTransaction() == 1, "CommitTransaction"), boot, n)) {
        return AgedStore{};
      }
    }
    if (batchLeft > 0 &&
        failed(Done(store.CommitTransaction() == 1, "CommitTransaction"), boot, c.changesPerBoot)) {
      return AgedStore{};
    }
    if (boot + 1 == c.boots ? seed % 2 == 1 : changes.Chance(50)) {
      // The records lying last in the file are deleted, as the entries added last often are:
      // their space reaches the file's end, and the next compaction cuts it off (odd seeds
      // leave the aged store so).
      const Bytes file = env.Contents(kPath);
      std::vector<IndexEntry> last =
          VerifyStore(file.data(), file.size(), 0, kSignature).recordEntries;
      std::sort(last.begin(), last.end(), [](const IndexEntry& a, const IndexEntry& b) {
        return uint64_t{a.offset} + a.length > uint64_t{b.offset} + b.length;
      });
      last.resize(std::min<size_t>(last.size(), 1 + changes.Below(3)));
      for (const IndexEntry& e : last) {
        Change deletion = changes.Next(records);
        deletion.kind = Change::Kind::Delete;
        deletion.id = e.id;
        if (failed(changes.Make(store, env, deletion, records), boot, c.changesPerBoot)) {
          return AgedStore{};
        }
      }
    }
  }
  return AgedStore{true, env.Contents(kPath), records};
}

// The ways a store object meets the entry index: made with openNow (the index with its usual
// policy, the compaction's transaction held for the first change), or opened by hand after the
// index was set to a policy of its lookups, or turned off so that every lookup and every
// compaction reads the chain from the file. All keep the file open until they are destroyed.
enum class IndexUse { AtOpen, WhenBusy, Always, Never, Off };

const char* NameOf(IndexUse use) {
  switch (use) {
    case IndexUse::AtOpen:
      return "index at open";
    case IndexUse::WhenBusy:
      return "index accelerated when busy";
    case IndexUse::Always:
      return "index always accelerated";
    case IndexUse::Never:
      return "index never accelerated";
    case IndexUse::Off:
      return "index off";
  }
  return "";
}

const IndexUse kIndexUses[] = {IndexUse::AtOpen, IndexUse::WhenBusy, IndexUse::Always,
                               IndexUse::Never, IndexUse::Off};

// Opens a writable store on env's file and compacts it, as every writable open does.
std::unique_ptr<TestStore> OpenCompacted(FaultyEnv& env, uint32_t entriesPerBlock, IndexUse use) {
  if (use == IndexUse::AtOpen) {
    return std::make_unique<TestStore>(env, false, true, entriesPerBlock);
  }
  auto store = std::make_unique<TestStore>(env, false, false, entriesPerBlock);
  switch (use) {
    case IndexUse::WhenBusy:
      store->index.SetAcceleration(EntryIndex::Acceleration::WhenBusy);
      break;
    case IndexUse::Always:
      store->index.SetAcceleration(EntryIndex::Acceleration::Always);
      break;
    case IndexUse::Never:
      store->index.SetAcceleration(EntryIndex::Acceleration::Never);
      break;
    default:
      store->DisableIndex();
      break;
  }
  EXPECT_TRUE(store->Open());
  store->Compact();
  return store;
}

// Every record of records, and no other, reads back with its bytes: all of them in one pass in
// chain order (right after a compaction, inOrder, by ascending id), and every sixteenth one by
// itself, through the lookup by id.
::testing::AssertionResult ReadsBack(TestStore& store, const Records& records, bool inOrder) {
  std::vector<RecordId> ids;
  bool allAlike = true;
  RecordId firstWrong = 0;
  const int read = store.ForEachRecord([&](RecordId id, const uint8_t* data, uint32_t length) {
    ids.push_back(id);
    const auto it = records.find(id);
    if (allAlike && (it == records.end() || it->second.size() != length ||
                     !std::equal(it->second.begin(), it->second.end(), data))) {
      allAlike = false;
      firstWrong = id;
    }
    return true;
  });
  if (!read) return ::testing::AssertionFailure() << "the records cannot be read through";
  if (!allAlike) {
    return ::testing::AssertionFailure()
           << "record " << std::hex << firstWrong << " reads back wrong";
  }
  if (inOrder && !std::is_sorted(ids.begin(), ids.end())) {
    return ::testing::AssertionFailure() << "the records are not in ascending id order";
  }
  std::sort(ids.begin(), ids.end());
  if (ids.size() != records.size() || std::adjacent_find(ids.begin(), ids.end()) != ids.end()) {
    return ::testing::AssertionFailure()
           << ids.size() << " records read, " << records.size() << " stored";
  }
  uint64_t n = 0;
  for (const auto& [id, data] : records) {
    if (n++ % 16 != 0) continue;
    Bytes back(data.size());
    uint32_t length = static_cast<uint32_t>(back.size());
    if (store.Read(id, back.data(), length) != 1 || length != data.size() || back != data) {
      return ::testing::AssertionFailure() << "record " << std::hex << id << " reads back wrong";
    }
  }
  return ::testing::AssertionSuccess();
}

class AgedStores : public ::testing::TestWithParam<AgedCase> {};

// Opening aged stores: the compaction at open, one on demand after it (from what the first
// left), and two within one transaction, each as the literal compaction of what came before.
TEST_P(AgedStores, EveryCompactionGivesTheLiteralBytes) {
  const AgedCase& c = GetParam();
  literal_compaction::Outcome seen;
  bool releases = false;
  bool trims = false;
  for (uint64_t seed = FirstSeed(); seed < FirstSeed() + c.seeds; ++seed) {
    SCOPED_TRACE(std::string(c.name) + ", seed " + std::to_string(seed));
    const AgedStore aged = Age(c, seed);
    ASSERT_TRUE(aged.made);
    ExpectSound(aged.image);
    literal_compaction::Outcome outcome;
    std::vector<Bytes> literal = {aged.image};
    for (int n = 0; n < 4; ++n) {
      literal.push_back(literal_compaction::Compact(literal.back(), n == 0 ? &outcome : nullptr));
    }
    ASSERT_TRUE(outcome.ok);
    releases = releases || outcome.kept < outcome.blocks;
    trims = trims || outcome.trimmed;
    seen.merges += outcome.merges;
    seen.blocksOutOfFileOrder += outcome.blocksOutOfFileOrder;
    seen.emptySlotsWithOffset += outcome.emptySlotsWithOffset;
    seen.unequalTies += outcome.unequalTies;

    for (IndexUse use : kIndexUses) {
      SCOPED_TRACE(NameOf(use));
      FaultyEnv env;
      if (use == IndexUse::AtOpen) {
        // The compaction at open reaches the file when the store is closed.
        env.SetContents(kPath, aged.image);
        { TestStore store(env, false, true, c.entriesPerBlock); }
        EXPECT_TRUE(SameImage(env.Contents(kPath), literal[1]));
      }
      env.SetContents(kPath, aged.image);
      auto store = OpenCompacted(env, c.entriesPerBlock, use);
      if (use != IndexUse::AtOpen) {
        EXPECT_TRUE(SameImage(env.Contents(kPath), literal[1]));
      }
      EXPECT_TRUE(ReadsBack(*store, aged.records, true));

      store->Compact();
      EXPECT_TRUE(SameImage(env.Contents(kPath), literal[2]));
      EXPECT_TRUE(ReadsBack(*store, aged.records, true));

      ASSERT_TRUE(store->BeginTransaction());
      store->Compact();
      EXPECT_TRUE(ReadsBack(*store, aged.records, true));
      store->Compact();
      EXPECT_TRUE(ReadsBack(*store, aged.records, true));
      ASSERT_TRUE(store->CommitTransaction());
      EXPECT_TRUE(SameImage(env.Contents(kPath), literal[4]));

      store.reset();
      EXPECT_TRUE(SameImage(env.Contents(kPath), literal[4]));
      ExpectSound(env.Contents(kPath));
      if (HasFatalFailure()) return;
    }
  }
  // The stores must have been aged as meant, or the comparisons above say little. Records all
  // of one size (the tool's) fill the holes they leave again: such a store seldom releases a
  // block, merges free space or grows its chain into a hole.
  EXPECT_TRUE(trims);
  if (c.maxLength > 0) {
    EXPECT_TRUE(releases);
    EXPECT_GT(seen.merges, 0u);
    EXPECT_GT(seen.blocksOutOfFileOrder, 0u);
  }
  if (c.zeroLengthPercent > 0) {
    EXPECT_GT(seen.emptySlotsWithOffset, 0u);
    EXPECT_GT(seen.unequalTies, 0u);
  }
}

// Changes from a new boot (new ids sort ahead of all others), many of them deletions, so that
// every hundredth deletion compacts in the middle of the sequence.
constexpr uint32_t kSequenceChanges = 600;

// A long transaction on an aged store, its compactions inside it: every way of using the index
// must leave the bytes of the store whose index is off, and those the bytes of the same changes
// made one transaction each, whose compactions after a hundredth deletion are each held to the
// literal compaction of the file before the deletion.
TEST_P(AgedStores, ALongTransactionLeavesTheBytesOfChangesMadeOneByOne) {
  const AgedCase& c = GetParam();
  for (uint64_t seed = FirstSeed(); seed < FirstSeed() + c.seeds; ++seed) {
    SCOPED_TRACE(std::string(c.name) + ", seed " + std::to_string(seed));
    const AgedStore aged = Age(c, seed);
    ASSERT_TRUE(aged.made);

    // The changes one transaction each, on a store that scans the file for everything.
    Bytes oneByOne;
    {
      FaultyEnv env;
      env.SetContents(kPath, aged.image);
      idCounter = 0;
      auto store = OpenCompacted(env, c.entriesPerBlock, IndexUse::Off);
      Records records = aged.records;
      Changes changes(c, seed + 77, 10);
      uint32_t checked = 0;
      for (uint32_t n = 0; n < kSequenceChanges; ++n) {
        SCOPED_TRACE("change " + std::to_string(n));
        const bool due = store->deletesSinceCompact == 99;
        const Change change = changes.Next(records, due && changes.Chance(75));
        const bool compacts = due && change.kind == Change::Kind::Delete;
        const Bytes before = compacts ? env.Contents(kPath) : Bytes();
        ASSERT_TRUE(changes.Make(*store, env, change, records));
        if (compacts) {
          EXPECT_EQ(store->deletesSinceCompact, 0u);
          EXPECT_TRUE(SameImage(
              env.Contents(kPath),
              literal_compaction::Compact(literal_compaction::FreeRecord(before, change.id))));
          EXPECT_TRUE(ReadsBack(*store, records, true));
          ++checked;
        }
      }
      EXPECT_GT(checked, 0u);
      oneByOne = env.Contents(kPath);
      ExpectSound(oneByOne);
      EXPECT_TRUE(ReadsBack(*store, records, false));
    }

    for (IndexUse use : kIndexUses) {
      SCOPED_TRACE(NameOf(use));
      FaultyEnv env;
      env.SetContents(kPath, aged.image);
      idCounter = 0;
      auto store = OpenCompacted(env, c.entriesPerBlock, use);
      Records records = aged.records;
      Changes changes(c, seed + 77, 10);
      uint32_t compactions = 0;
      ASSERT_TRUE(store->BeginTransaction());
      for (uint32_t n = 0; n < kSequenceChanges; ++n) {
        SCOPED_TRACE("change " + std::to_string(n));
        const uint32_t deletes = store->deletesSinceCompact;
        const Change change = changes.Next(records, deletes == 99 && changes.Chance(75));
        ASSERT_TRUE(changes.Make(*store, env, change, records));
        if (store->deletesSinceCompact < deletes) {
          // Compacted within the transaction: everything reads back as it was stored.
          ++compactions;
          EXPECT_TRUE(ReadsBack(*store, records, change.kind == Change::Kind::Delete));
        }
      }
      ASSERT_TRUE(store->CommitTransaction());
      EXPECT_GE(compactions, 2u);
      EXPECT_TRUE(SameImage(env.Contents(kPath), oneByOne));
      EXPECT_TRUE(ReadsBack(*store, records, false));
      store.reset();
      EXPECT_TRUE(SameImage(env.Contents(kPath), oneByOne));
      if (HasFatalFailure()) return;
    }
  }
}

// Sessions on an aged store: changes one transaction each, and now and then the store is closed
// and opened again. Each compaction whose file before is known is held to the literal one: a
// reopen's (the file before the open), and a hundredth deletion's (the file before it, with the
// record freed). The seeds take turns with the ways of using the index.
TEST_P(AgedStores, EveryCompactionOfASessionGivesTheLiteralBytes) {
  const AgedCase& c = GetParam();
  uint32_t deletionsChecked = 0;
  for (uint64_t seed = FirstSeed(); seed < FirstSeed() + c.seeds; ++seed) {
    const IndexUse use = kIndexUses[(seed + c.entriesPerBlock) % 5];
    SCOPED_TRACE(std::string(c.name) + ", seed " + std::to_string(seed) + ", " + NameOf(use));
    const AgedStore aged = Age(c, seed);
    ASSERT_TRUE(aged.made);
    FaultyEnv env;
    env.SetContents(kPath, aged.image);
    idCounter = 0;
    Records records = aged.records;
    Changes changes(c, seed + 91, 10);
    uint32_t reopensChecked = 0;
    std::unique_ptr<TestStore> store;
    for (uint32_t n = 0; n < kSequenceChanges; ++n) {
      SCOPED_TRACE("change " + std::to_string(n));
      if (!store || n == kSequenceChanges / 2 || changes.Below(400) == 0) {
        // A new run of the program: the opens of two runs that change nothing, then this one.
        store.reset();
        for (int run = 0; run < 2; ++run) {
          const Bytes before = env.Contents(kPath);
          { TestStore quiet(env, false, true, c.entriesPerBlock); }
          EXPECT_TRUE(SameImage(env.Contents(kPath), literal_compaction::Compact(before)));
          ++reopensChecked;
        }
        const Bytes before = env.Contents(kPath);
        store = OpenCompacted(env, c.entriesPerBlock, use);
        if (use != IndexUse::AtOpen) {
          EXPECT_TRUE(SameImage(env.Contents(kPath), literal_compaction::Compact(before)));
        }
        EXPECT_TRUE(ReadsBack(*store, records, true));
      }
      const bool due = store->deletesSinceCompact == 99;
      const Change change = changes.Next(records, due && changes.Chance(75));
      const bool compacts = due && change.kind == Change::Kind::Delete;
      const Bytes before = compacts ? env.Contents(kPath) : Bytes();
      ASSERT_TRUE(changes.Make(*store, env, change, records));
      if (due) {
        EXPECT_EQ(store->deletesSinceCompact, change.kind == Change::Kind::Add ? 99u : 0u);
        if (compacts) {
          EXPECT_TRUE(SameImage(
              env.Contents(kPath),
              literal_compaction::Compact(literal_compaction::FreeRecord(before, change.id))));
          ++deletionsChecked;
        }
        if (change.kind != Change::Kind::Add) {
          EXPECT_TRUE(ReadsBack(*store, records, compacts));
          ExpectSound(env.Contents(kPath));
        }
      }
      if (HasFatalFailure()) return;
    }
    store.reset();
    ExpectSound(env.Contents(kPath));
    EXPECT_GE(reopensChecked, 4u);
  }
  EXPECT_GT(deletionsChecked, 0u);
}

INSTANTIATE_TEST_SUITE_P(Cases, AgedStores, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<AgedCase>& instance) {
                           return std::string(instance.param.name);
                         });

}  // namespace
}  // namespace store_test

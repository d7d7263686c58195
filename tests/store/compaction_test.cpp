// Compaction, byte for byte: which blocks are released, where every entry ends after the heap
// sort, the merge of touching free extents and the trim of the file's end.
#include <gtest/gtest.h>

#include "tests/store/store_test_util.h"

namespace store_test {
namespace {

using support::FaultyEnv;

// Runs the compaction that opening a writable store does, and returns the file afterwards.
Bytes CompactedAtOpen(FaultyEnv& env, const Bytes& image) {
  env.SetContents(kPath, image);
  {
    // A store that makes no change commits the compaction of its open when it is closed.
    TestStore store(env, false, true, 20);
    EXPECT_TRUE(store.IsOpen());
  }
  return env.Contents(kPath);
}

TEST(Compaction, AnEmptyStoreIsLeftAloneWithoutAWrite) {
  FaultyEnv env;
  env.SetContents(kPath, EmptyStoreImage());
  env.ResetCounters();
  TestStore store(env);
  EXPECT_EQ(env.Contents(kPath), EmptyStoreImage());
  EXPECT_EQ(env.counters().writes, 0u);
  EXPECT_EQ(env.counters().flushes, 0u);
  EXPECT_EQ(env.counters().setEnds, 0u);
}

TEST(Compaction, ThreeEmptyBlocksShrinkToOne) {
  FaultyEnv env;
  const Bytes file =
      CompactedAtOpen(env, MakeImage(20, {{16, 260, {}}, {260, 504, {}}, {504, 0, {}}}, 748));
  // Slot 0 of block 1 released block 2 as (FreeId, 504, 244), slot 1 of block 2 released block 1
  // as (FreeId, 260, 244); sorted they touch, merge, reach the end and are cut off.
  EXPECT_EQ(file, EmptyStoreImage());
}

TEST(Compaction, TheTwentyFirstEmptySlotReleasesTheLastBlockIntoAKeptOne) {
  std::vector<IndexEntry> records;
  for (uint32_t i = 0; i < 19; ++i) records.push_back(Rec(100 - i, 504 + 10 * i, 10));
  records.push_back(Empty());
  FaultyEnv env;
  const Bytes image = MakeImage(20, {{16, 260, {}}, {260, 0, records}}, 694);
  const Bytes file = CompactedAtOpen(env, image);
  ASSERT_EQ(file.size(), 694u);
  EXPECT_EQ(NextOf(file, 16), 0u);
  for (uint32_t i = 0; i < 19; ++i)
    EXPECT_EQ(EntryIn(file, 16, i), Rec(82 + i, 504 + 10 * (18 - i), 10));
  EXPECT_EQ(EntryIn(file, 16, 19), Free(260, 244));
  // The released block is no longer written: its bytes stay as they were.
  EXPECT_EQ(Bytes(file.begin() + 260, file.begin() + 504),
            Bytes(image.begin() + 260, image.begin() + 504));
  ExpectSound(file);
}

TEST(Compaction, TouchingFreeExtentsMergeAndTheEmptiedSlotStaysWhereItIs) {
  FaultyEnv env;
  const Bytes file = CompactedAtOpen(
      env,
      MakeImage(
          20,
          {{16, 0, {Free(320, 5), Rec(9, 335, 10), Free(300, 20), Free(350, 4), Rec(3, 260, 40)}}},
          400));
  ASSERT_EQ(file.size(), 400u);
  EXPECT_EQ(EntryIn(file, 16, 0), Rec(3, 260, 40));
  EXPECT_EQ(EntryIn(file, 16, 1), Rec(9, 335, 10));
  EXPECT_EQ(EntryIn(file, 16, 2), Free(300, 25));
  EXPECT_EQ(EntryIn(file, 16, 3), Empty());
  EXPECT_EQ(EntryIn(file, 16, 4), Free(350, 4));
  EXPECT_EQ(EntryIn(file, 16, 5), Empty());
}

TEST(Compaction, FreeSpaceAtTheEndIsCutOffWhereItsRunBegins) {
  struct Case {
    const char* what;
    std::vector<IndexEntry> entries;
    uint32_t size, newSize;
  };
  const Case cases[] = {
      {"ends at the end", {Rec(1, 260, 10), Free(270, 30)}, 300, 270},
      {"ends beyond the end", {Rec(1, 260, 10), Free(270, 100)}, 300, 270},
      {"run of two", {Free(280, 20), Rec(1, 260, 10), Free(270, 10)}, 300, 270},
      {"ends before the end", {Rec(1, 260, 10), Free(270, 20)}, 300, 300},
  };
  for (const Case& c : cases) {
    FaultyEnv env;
    const Bytes file = CompactedAtOpen(env, MakeImage(20, {{16, 0, c.entries}}, c.size));
    EXPECT_EQ(file.size(), c.newSize) << c.what;
    EXPECT_EQ(EntryIn(file, 16, 0), Rec(1, 260, 10)) << c.what;
    if (c.newSize != c.size) {
      for (uint32_t i = 1; i < 20; ++i) EXPECT_EQ(EntryIn(file, 16, i), Empty()) << c.what;
    }
  }
}

TEST(Compaction, RecordsSortByUnsignedId) {
  FaultyEnv env;
  const Bytes file = CompactedAtOpen(
      env,
      MakeImage(20, {{16, 0, {Rec(0xFFFFFFFEu, 260, 1), Rec(5, 261, 1), Rec(0x80000000u, 262, 1)}}},
                263));
  EXPECT_EQ(EntryIn(file, 16, 0), Rec(5, 261, 1));
  EXPECT_EQ(EntryIn(file, 16, 1), Rec(0x80000000u, 262, 1));
  EXPECT_EQ(EntryIn(file, 16, 2), Rec(0xFFFFFFFEu, 260, 1));
}

TEST(Compaction, EqualEntriesEndWhereTheHeapSortPutsThem) {
  // Same id and offset, lengths differ: equal for the order, so only the sort's own steps decide.
  // Worked by hand through the heap sort: 1, 2, 3, empty becomes 1, 3, 2, empty (a stable
  // sort would keep 1, 2, 3).
  FaultyEnv env;
  env.SetContents(kPath,
                  MakeImage(4, {{16, 0, {Rec(7, 100, 1), Rec(7, 100, 2), Rec(7, 100, 3)}}}, 200));
  { TestStore store(env, false, true, 4); }  // compacts, committed when closed
  const Bytes file = env.Contents(kPath);
  EXPECT_EQ(EntryIn(file, 16, 0), Rec(7, 100, 1));
  EXPECT_EQ(EntryIn(file, 16, 1), Rec(7, 100, 3));
  EXPECT_EQ(EntryIn(file, 16, 2), Rec(7, 100, 2));
  EXPECT_EQ(EntryIn(file, 16, 3), Empty());
}

TEST(Compaction, EqualEntriesBehindAnUnsortedStartStillEndWhereTheHeapSortPutsThem) {
  // The chain is out of order from its first pair on, so the fast sort runs first; it must
  // notice the equal entries and give way to the heap sort, which (worked by hand) turns
  // 9, 1, 2, empty, 3 into 3, 2, 1, 9, empty. A stable sort would keep 1, 2, 3.
  FaultyEnv env;
  env.SetContents(
      kPath,
      MakeImage(
          5, {{16, 0, {Rec(9, 300, 1), Rec(7, 100, 1), Rec(7, 100, 2), Empty(), Rec(7, 100, 3)}}},
          400));
  { TestStore store(env, false, true, 5); }  // compacts, committed when closed
  const Bytes file = env.Contents(kPath);
  EXPECT_EQ(EntryIn(file, 16, 0), Rec(7, 100, 3));
  EXPECT_EQ(EntryIn(file, 16, 1), Rec(7, 100, 2));
  EXPECT_EQ(EntryIn(file, 16, 2), Rec(7, 100, 1));
  EXPECT_EQ(EntryIn(file, 16, 3), Rec(9, 300, 1));
  EXPECT_EQ(EntryIn(file, 16, 4), Empty());
}

TEST(Compaction, AFreedEmptyRecordCountsAsEmptyAndSortsAmongFreeExtents) {
  // (FreeId, 280, 0) counts toward a release and sorts by its offset between the free extents.
  FaultyEnv env;
  const Bytes file = CompactedAtOpen(
      env,
      MakeImage(20, {{16, 0, {Free(290, 5), Free(280, 0), Rec(1, 260, 10), Free(270, 5)}}}, 400));
  EXPECT_EQ(EntryIn(file, 16, 0), Rec(1, 260, 10));
  EXPECT_EQ(EntryIn(file, 16, 1), Free(270, 5));
  EXPECT_EQ(EntryIn(file, 16, 2), Free(280, 0));
  EXPECT_EQ(EntryIn(file, 16, 3), Free(290, 5));
}

TEST(Compaction, EveryRecordReadsBackTheSame) {
  FaultyEnv env;
  idCounter = 0;
  std::vector<std::pair<RecordId, Bytes>> kept;
  {
    TestStore store(env);
    for (uint32_t i = 0; i < 45; ++i) {
      env.SetTick(5000 - i * 3);
      const Bytes data = Pattern(20 + i, static_cast<uint8_t>(i));
      const RecordId id = store.Add(data.data(), static_cast<uint32_t>(data.size()));
      if (i % 3) {
        kept.emplace_back(id, data);
      } else {
        store.Delete(id);
      }
    }
  }
  TestStore store(env);  // compacts
  const Bytes file = env.Contents(kPath);
  ExpectSound(file);
  EXPECT_EQ(store.ListIds(nullptr, 0, 0, 0xFFFFFFFE), kept.size());
  for (const auto& [id, data] : kept) {
    Bytes back(data.size());
    uint32_t length = static_cast<uint32_t>(back.size());
    ASSERT_EQ(store.Read(id, back.data(), length), 1);
    EXPECT_EQ(back, data);
  }
  // A scan right after meets the records in ascending id order.
  std::vector<RecordId> ids(kept.size());
  store.ListIds(ids.data(), static_cast<uint32_t>(ids.size()), 0, 0xFFFFFFFE);
  EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end()));
}

TEST(Compaction, AFewRecordsOutOfPlaceAmongManyAreSortedIn) {
  // 10 blocks of 20: ids ascending except a few written later into emptied slots, some with the
  // smallest and largest ids, and free extents out of order too.
  std::vector<ImageBlock> blocks;
  std::vector<IndexEntry> all;
  for (uint32_t i = 0; i < 190; ++i) all.push_back(Rec(1000 + 2 * i, 5000 + i, 1));
  all.insert(all.begin() + 40, Rec(1, 5200, 1));
  all.insert(all.begin() + 90, Rec(1151, 5201, 1));
  all.insert(all.begin() + 100, Rec(0xFFFFFFF0u, 5202, 1));
  all.insert(all.begin() + 120, Free(6000, 3));
  all.insert(all.begin() + 10, Free(5900, 3));
  for (uint32_t k = 0; k < 10; ++k) {
    std::vector<IndexEntry> entries;
    for (uint32_t i = 0; i < 20 && k * 20 + i < all.size(); ++i) entries.push_back(all[k * 20 + i]);
    blocks.push_back({16 + 244 * k, k == 9 ? 0 : 16 + 244 * (k + 1), entries});
  }
  FaultyEnv env;
  const Bytes file = CompactedAtOpen(env, MakeImage(20, blocks, 6100));
  std::vector<IndexEntry> expected(all.begin(), all.end());
  std::sort(expected.begin(), expected.end(), [](const IndexEntry& a, const IndexEntry& b) {
    return a.id != b.id ? a.id < b.id : a.offset < b.offset;
  });
  for (uint32_t n = 0; n < expected.size(); ++n) {
    ASSERT_EQ(EntryIn(file, 16 + 244 * (n / 20), n % 20), expected[n]) << n;
  }
}

TEST(Compaction, AChainThatCannotBeReadIsLeftAsItIs) {
  FaultyEnv env;
  // The second block's link points past the end of the file: nothing may change.
  const Bytes image = MakeImage(20, {{16, 260, {Free(600, 10)}}, {260, 9000, {}}}, 610);
  env.SetContents(kPath, image);
  TestStore store(env);
  EXPECT_EQ(env.Contents(kPath), image);
  EXPECT_EQ(env.counters().writes, 0u);
}

// The compaction at open and the first change commit together. Each case opens the same store,
// whose open has something to compact, and makes one change or none; the bytes must be those of
// the compaction committed on its own followed by the change, in one commit.
TEST(CompactionAtOpen, CommitsWithTheFirstChangeOrAtTheClose) {
  // Two touching free extents and a record out of order: the open rewrites the block.
  const Bytes image = MakeImage(
      20, {{16, 0, {Free(300, 20), Rec(9, 335, 10), Free(320, 15), Rec(3, 260, 40)}}}, 400);
  const Bytes data = Pattern(30, 4);
  struct Case {
    const char* what;
    bool (*change)(TestStore& store, const Bytes& data);
  };
  const Case cases[] = {
      {"no change", [](TestStore&, const Bytes&) { return true; }},
      {"add", [](TestStore& s, const Bytes& d) { return s.Add(d.data(), 30) != FreeId; }},
      {"update", [](TestStore& s, const Bytes& d) { return s.Update(9, d.data(), 30) != 0; }},
      {"delete", [](TestStore& s, const Bytes&) { return s.Delete(3) != 0; }},
      {"transaction",
       [](TestStore& s, const Bytes& d) {
         return s.BeginTransaction() && s.Add(d.data(), 30) != FreeId && s.Delete(9) &&
                s.CommitTransaction();
       }},
  };
  for (const Case& c : cases) {
    // The reference: the compaction committed alone, then the change on the compact store.
    FaultyEnv apart;
    apart.SetContents(kPath, image);
    { TestStore compactOnly(apart); }
    const uint64_t flushesOfCompaction = apart.FlushCount();
    apart.ResetCounters();
    const uint64_t flushesBefore = apart.FlushCount();
    idCounter = 0;
    apart.SetTick(70);
    {
      TestStore store(apart);
      ASSERT_TRUE(c.change(store, data)) << c.what;
    }
    const uint64_t flushesOfChange = apart.FlushCount() - flushesBefore;

    FaultyEnv together;
    together.SetContents(kPath, image);
    idCounter = 0;
    together.SetTick(70);
    {
      TestStore store(together);
      // Nothing reaches the file before the store's first change commits or it is closed.
      EXPECT_EQ(together.Contents(kPath), image) << c.what;
      ASSERT_TRUE(c.change(store, data)) << c.what;
    }
    EXPECT_EQ(together.Contents(kPath), apart.Contents(kPath)) << c.what;
    EXPECT_EQ(together.Paths(), apart.Paths()) << c.what;
    // One commit: as many flushes as the compaction alone, where the change has none of its
    // own, or as the change alone.
    EXPECT_EQ(together.FlushCount(), flushesOfChange == 0 ? flushesOfCompaction : flushesOfChange)
        << c.what;
    ExpectSound(together.Contents(kPath));
  }
}

// A change that fails takes the compaction of the open with it: the store is as it was.
TEST(CompactionAtOpen, AFailedChangeLeavesTheStoreUncompacted) {
  const Bytes image = MakeImage(
      20, {{16, 0, {Free(300, 20), Rec(9, 335, 10), Free(320, 15), Rec(3, 260, 40)}}}, 400);
  const Bytes data = Pattern(30, 4);
  const FaultyEnv::Op ops[] = {FaultyEnv::Op::Write, FaultyEnv::Op::Flush};
  for (FaultyEnv::Op op : ops) {
    FaultyEnv env;
    env.SetContents(kPath, image);
    {
      TestStore store(env);
      env.FailNth(op, 1);
      EXPECT_EQ(store.Add(data.data(), 30), FreeId);
    }
    EXPECT_EQ(env.Contents(kPath), image);
  }
  // A change that fails before its commit: the replacement is larger than the file may grow.
  FaultyEnv env;
  env.SetContents(kPath, image);
  {
    TestStore store(env, false, true, 20, 400);
    const Bytes large = Pattern(500, 5);
    EXPECT_EQ(store.Update(9, large.data(), 500), 0);
    // What the store reads now is the file as it is, uncompacted.
    std::vector<RecordId> ids(2);
    EXPECT_EQ(store.ListIds(ids.data(), 2, 0, 0xFFFFFFFEu), 2u);
    EXPECT_EQ(ids[0], 9u);
  }
  EXPECT_EQ(env.Contents(kPath), image);
}

// The compactions within a long transaction start from what the previous one left and look only
// at what changed since; the store whose index is off compacts the whole chain every time. Both
// must leave the very same bytes, whatever the mix of changes: records replaced by shorter and
// longer ones (free space taken from elsewhere), deleted, added with ids above and below the
// rest, many of them between two compactions or few.
TEST(CompactionSinceMark, LeavesTheBytesOfTheWholeCompaction) {
  struct Case {
    const char* what;
    uint32_t seed;
    uint32_t changes;
    uint32_t deletePercent;  // of the changes, the rest replace or add
  };
  const Case cases[] = {
      {"replacements", 1, 900, 5},
      {"deletions", 2, 700, 60},
      {"mixed", 3, 1200, 25},
  };
  for (const Case& c : cases) {
    Bytes files[2];
    for (int indexed = 0; indexed < 2; ++indexed) {
      FaultyEnv env;
      idCounter = 0;
      env.SetTick(1000);
      TestStore store(env);
      if (!indexed) store.DisableIndex();
      std::vector<RecordId> ids;
      uint32_t state = c.seed;
      auto random = [&state](uint32_t bound) {
        state = state * 1103515245u + 12345u;
        return (state >> 8) % bound;
      };
      // A store with a few hundred records, committed, then one transaction of many changes.
      for (uint32_t i = 0; i < 300; ++i) {
        const Bytes data = Pattern(20 + random(40), static_cast<uint8_t>(i));
        ids.push_back(store.Add(data.data(), static_cast<uint32_t>(data.size())));
      }
      ASSERT_TRUE(store.BeginTransaction()) << c.what;
      for (uint32_t i = 0; i < c.changes; ++i) {
        // Ids from a tick that jumps about: new records sort in anywhere among the old ones.
        env.SetTick(random(4) == 0 ? random(1000) : 5000 + i);
        const uint32_t kind = random(100);
        const Bytes data = Pattern(10 + random(60), static_cast<uint8_t>(i + 7));
        const uint32_t length = static_cast<uint32_t>(data.size());
        if (kind < c.deletePercent && !ids.empty()) {
          const uint32_t at = random(static_cast<uint32_t>(ids.size()));
          EXPECT_TRUE(store.Delete(ids[at])) << c.what << " " << i;
          ids.erase(ids.begin() + at);
        } else if (kind % 2 == 0 && !ids.empty()) {
          EXPECT_TRUE(
              store.Update(ids[random(static_cast<uint32_t>(ids.size()))], data.data(), length))
              << c.what << " " << i;
        } else {
          ids.push_back(store.Add(data.data(), length));
        }
      }
      ASSERT_TRUE(store.CommitTransaction()) << c.what;
      files[indexed] = env.Contents(kPath);
      ExpectSound(files[indexed]);
    }
    EXPECT_EQ(files[0], files[1]) << c.what;
  }
}

// After a reboot every new id sorts before the stored ones, so each compaction inside a long
// transaction moves every entry. Those compactions change the entry index in memory only, and the
// chain's blocks reach the pager when the transaction commits, past a pending limit that makes it
// write early meanwhile, and some blocks are released on the way. The store that scans writes
// every compaction's blocks as it goes; both must end in the same bytes, free space included.
TEST(CompactionInTransaction, LeavesTheBytesOfCompactionsWrittenAsTheyGo) {
  struct Case {
    const char* what;
    uint32_t deleteStep;  // which stored record each deletion takes: 1 in order, else spread
  };
  const Case cases[] = {{"deletions in order", 1}, {"deletions spread", 7}};
  for (const Case& c : cases) {
    Bytes files[2];
    for (int indexed = 0; indexed < 2; ++indexed) {
      FaultyEnv env;
      idCounter = 0;
      TestStore store(env);
      if (!indexed) store.DisableIndex();
      std::vector<RecordId> ids;
      for (uint32_t i = 0; i < 1000; ++i) {
        env.SetTick(900000 + 3 * i);
        const Bytes data = Pattern(i % 3 == 0 ? 0 : 20 + i % 50, static_cast<uint8_t>(i));
        ids.push_back(store.Add(data.data(), static_cast<uint32_t>(data.size())));
      }
      // 50 blocks, 12 KB of chain, against pending pages of at most 4 KiB.
      store.LimitPendingWrites(4096);
      ASSERT_TRUE(store.BeginTransaction()) << c.what;
      for (uint32_t i = 0; i < 800; ++i) {
        env.SetTick(10 + i);  // a new boot: below every stored id
        const Bytes data = Pattern(i % 4 == 0 ? 0 : 10 + i % 30, static_cast<uint8_t>(i + 3));
        // Half as many additions as deletions: the chain shrinks, and blocks are released.
        if (i % 2 == 0) {
          ASSERT_NE(store.Add(data.data(), static_cast<uint32_t>(data.size())), FreeId) << i;
        }
        const size_t at = (static_cast<size_t>(i) * c.deleteStep) % ids.size();
        ASSERT_TRUE(store.Delete(ids[at])) << c.what << " " << i;
        ids.erase(ids.begin() + static_cast<std::ptrdiff_t>(at));
      }
      ASSERT_TRUE(store.CommitTransaction()) << c.what;
      files[indexed] = env.Contents(kPath);
      ExpectSound(files[indexed]);
    }
    EXPECT_EQ(files[0], files[1]) << c.what;
  }
}

}  // namespace
}  // namespace store_test

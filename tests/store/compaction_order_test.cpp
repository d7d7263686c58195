// The compaction's faster orders held to the heap sort of the file format: random chains full of
// ties (few distinct ids, offsets and lengths, free extents, empty slots, sorted starts with
// strays, runs of equal entries) are ordered both ways and must come out byte for byte alike.
// The reference release and heap sort here are written out step by step, apart from the store's
// code, so that a fault in either side shows. The chains come from a seeded generator: a failure
// names the seed of its chain, and COMPACTION_ORDER_SEED sets the first seed to run it again.
#include "store/compaction/compaction_order.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "store/compaction/compactor.h"
#include "tests/store/literal_compaction.h"
#include "tests/support/seeded_random.h"

namespace {

using Random = support::SeededRandom;

bool Same(const IndexEntry& a, const IndexEntry& b) {
  return a.id == b.id && a.offset == b.offset && a.length == b.length;
}

std::string Show(const IndexEntry& e) {
  std::ostringstream out;
  out << "(" << std::hex << e.id << ", " << std::dec << e.offset << ", " << e.length << ")";
  return out.str();
}

std::string Show(const std::vector<IndexEntry>& entries) {
  std::string out;
  for (const IndexEntry& e : entries) out += Show(e) + " ";
  return out;
}

// The order and the heap sort of the format, written out step by step apart from the store's
// code (literal_compaction.h).
bool Before(const IndexEntry& a, const IndexEntry& b) {
  return literal_compaction::ComesBefore(a, b);
}
void ReferenceHeapSort(std::vector<IndexEntry>& entries) { literal_compaction::HeapSort(entries); }

// A chain as the compaction meets it: B blocks of E entries, with the blocks' next offsets.
struct Chain {
  uint64_t seed = 0;
  const char* shape = "";
  uint32_t entriesPerBlock = 0;
  std::vector<uint32_t> next;
  std::vector<IndexEntry> entries;

  uint64_t blocks() const { return next.size(); }
  uint32_t blockSize() const { return entriesPerBlock * 12 + 4; }
};

std::string Describe(const Chain& c) {
  std::ostringstream out;
  out << "seed " << c.seed << " (" << c.shape << ", " << c.blocks() << " blocks of "
      << c.entriesPerBlock << ")";
  if (c.entries.size() <= 40) out << ": " << Show(c.entries);
  return out.str();
}

// The release of surplus blocks, as the format states it: counting the empty slots (FreeId,
// length 0) of every block in chain order, the (E + 1)-th releases the chain's last block into
// the slot being visited, and the count starts again. Returns the blocks kept.
uint64_t ReferenceRelease(std::vector<IndexEntry>& entries, std::vector<uint32_t>& next,
                          uint32_t entriesPerBlock, uint32_t blockSize) {
  uint64_t kept = next.size();
  uint64_t counter = 0;
  for (IndexEntry& e : entries) {
    if (e.id != FreeId || e.length != 0) continue;
    if (++counter != static_cast<uint64_t>(entriesPerBlock) + 1) continue;
    kept -= 1;
    if (kept == 0) {
      ADD_FAILURE() << "a release would leave no block";
      return 1;
    }
    e.offset = next[kept - 1];
    e.length = blockSize;
    next[kept - 1] = 0;
    counter = 0;
  }
  return kept;
}

// The entries in the order the compaction must leave them: released, then heap sorted.
std::vector<IndexEntry> ReferenceOrder(const Chain& c) {
  std::vector<IndexEntry> entries = c.entries;
  std::vector<uint32_t> next = c.next;
  ReferenceRelease(entries, next, c.entriesPerBlock, c.blockSize());
  ReferenceHeapSort(entries);
  return entries;
}

// Whether two entries that the order holds equal differ in their bytes: then no sort but the
// heap sort's own steps can tell where each ends.
bool HasUnequalTies(std::vector<IndexEntry> entries) {
  std::stable_sort(entries.begin(), entries.end(), Before);
  for (size_t i = 1; i < entries.size(); ++i) {
    if (!Before(entries[i - 1], entries[i]) && !Same(entries[i - 1], entries[i])) return true;
  }
  return false;
}

uint64_t EmptySlots(const std::vector<IndexEntry>& entries) {
  return static_cast<uint64_t>(
      std::count_if(entries.begin(), entries.end(),
                    [](const IndexEntry& e) { return e.id == FreeId && e.length == 0; }));
}

::testing::AssertionResult SameOrder(const std::vector<IndexEntry>& got,
                                     const std::vector<IndexEntry>& want) {
  if (got.size() != want.size()) {
    return ::testing::AssertionFailure()
           << got.size() << " entries, the heap sort gives " << want.size();
  }
  for (size_t i = 0; i < got.size(); ++i) {
    if (!Same(got[i], want[i])) {
      return ::testing::AssertionFailure() << "entry " << i << " is " << Show(got[i])
                                           << ", the heap sort puts " << Show(want[i]) << " there";
    }
  }
  return ::testing::AssertionSuccess();
}

// --- Chains --------------------------------------------------------------------------------

IndexEntry EmptySlot() { return IndexEntry{}; }

// Entries from tiny pools, so that nearly every entry ties with another: records without an
// offset, freed records of length 0, ids on both sides of 0x80000000.
IndexEntry TangledEntry(Random& random) {
  IndexEntry e;
  e.id = random.Pick<uint32_t>({1, 2, 0x80000000u, 0xFFFFFFFEu, FreeId, FreeId, FreeId});
  e.offset = random.Pick<uint32_t>({0, 0, 1, 260, 261, 0xFFFFFFFFu});
  e.length = random.Pick<uint32_t>({0, 0, 1, 244});
  return e;
}

// Entries as a sound store holds them: ids and offsets unique, empty slots all alike. share is
// the percentage of slots left empty.
std::vector<IndexEntry> SoundEntries(Random& random, uint64_t n, uint32_t emptyShare) {
  std::vector<IndexEntry> entries;
  uint32_t id = random.Pick<uint32_t>({0, 1, 0x7FFFFFF0u, 0xFFFFFF00u});
  uint32_t offset = 16;
  for (uint64_t k = 0; k < n; ++k) {
    offset += 1 + random.Below(3);
    if (random.Chance(emptyShare)) {
      entries.push_back(EmptySlot());
    } else if (random.Chance(25)) {
      // Free space, now and then a freed record of length 0 that keeps its offset.
      entries.push_back(IndexEntry{FreeId, offset, random.Chance(15) ? 0u : 1 + random.Below(300)});
    } else {
      id += 1 + random.Below(3);
      if (id >= FreeId) id = 1;
      entries.push_back(IndexEntry{id, offset, random.Below(40)});
    }
  }
  return entries;
}

void Shuffle(Random& random, std::vector<IndexEntry>& entries, size_t from) {
  for (size_t i = entries.size(); i > from + 1; --i) {
    std::swap(entries[i - 1], entries[from + random.Below(static_cast<uint32_t>(i - from))]);
  }
}

// Moves a few entries elsewhere, as the records written since the last compaction stand out;
// now and then the one put back ties with the entry it was taken from but is longer.
void Scatter(Random& random, std::vector<IndexEntry>& entries, uint32_t moves) {
  for (uint32_t m = 0; m < moves && entries.size() >= 2; ++m) {
    const uint32_t n = static_cast<uint32_t>(entries.size());
    const uint32_t from = random.Below(n);
    IndexEntry e = entries[from];
    if (random.Chance(10)) {
      e.length += 1;
    } else {
      entries.erase(entries.begin() + from);
    }
    entries.insert(entries.begin() + random.Below(static_cast<uint32_t>(entries.size()) + 1), e);
    entries.resize(n);
  }
}

Chain MakeChain(uint64_t seed) {
  Random random(seed);
  Chain c;
  c.seed = seed;
  c.entriesPerBlock = random.Pick<uint32_t>({1, 2, 3, 4, 5, 8, 20, 20, 20});
  const uint32_t maxBlocks = c.entriesPerBlock >= 20 ? 30 : 60;
  const uint64_t blocks = 1 + random.Below(random.Chance(30) ? maxBlocks : 4);
  const uint64_t n = blocks * c.entriesPerBlock;
  for (uint64_t k = 0; k < blocks; ++k) {
    c.next.push_back(k + 1 < blocks ? 16 + static_cast<uint32_t>(k + 1) * c.blockSize() : 0);
  }
  // Mostly few empty slots, so that often no block is to be released; now and then many.
  const uint32_t emptyShare = random.Pick<uint32_t>({0, 2, 5, 10, 40, 80});
  switch (random.Below(7)) {
    case 0: {
      c.shape = "tangle";
      for (uint64_t k = 0; k < n; ++k) c.entries.push_back(TangledEntry(random));
      break;
    }
    case 1: {
      c.shape = "sound, shuffled";
      c.entries = SoundEntries(random, n, emptyShare);
      Shuffle(random, c.entries, 0);
      break;
    }
    case 2: {
      c.shape = "sorted with strays";
      c.entries = SoundEntries(random, n, emptyShare);
      std::stable_sort(c.entries.begin(), c.entries.end(), Before);
      Scatter(random, c.entries, random.Below(static_cast<uint32_t>(n / 6 + 2)));
      break;
    }
    case 3: {
      c.shape = "sorted start, shuffled rest";
      c.entries = SoundEntries(random, n, emptyShare);
      std::stable_sort(c.entries.begin(), c.entries.end(), Before);
      Shuffle(random, c.entries, random.Below(static_cast<uint32_t>(n)));
      break;
    }
    case 4: {
      // Sorted runs of entries that the order holds equal: most alike, some differing in length
      // only, so that the heap sort alone decides their places.
      c.shape = "equal runs";
      IndexEntry e = IndexEntry{random.Pick<uint32_t>({1, 5, FreeId}), 100, 3};
      const uint32_t unlike = random.Pick<uint32_t>({0, 0, 3, 30});
      while (c.entries.size() < n) {
        if (random.Chance(30)) {
          e.offset += random.Chance(50) ? 1 : 0;
          if (random.Chance(20) && e.id != FreeId) e.id = random.Chance(20) ? FreeId : e.id + 1;
          if (random.Chance(10)) e = EmptySlot();
        }
        IndexEntry copy = e;
        if (random.Chance(unlike)) copy.length += 1 + random.Below(2);
        c.entries.push_back(copy);
      }
      Scatter(random, c.entries, random.Below(4));
      break;
    }
    case 5: {
      c.shape = "all alike";
      const IndexEntry e =
          random.Pick<IndexEntry>({EmptySlot(), IndexEntry{7, 100, 3}, IndexEntry{FreeId, 300, 5},
                                   IndexEntry{FreeId, 300, 0}});
      c.entries.assign(n, e);
      break;
    }
    default: {
      // A sound chain with a few tangled entries among them.
      c.shape = "sound with tangles";
      c.entries = SoundEntries(random, n, emptyShare);
      if (random.Chance(50)) std::stable_sort(c.entries.begin(), c.entries.end(), Before);
      for (uint32_t k = random.Below(3) + 1; k > 0; --k) {
        c.entries[random.Below(static_cast<uint32_t>(n))] = TangledEntry(random);
      }
      break;
    }
  }
  return c;
}

uint64_t FirstSeed() {
  const char* given = std::getenv("COMPACTION_ORDER_SEED");
  return given ? std::strtoull(given, nullptr, 10) : 20240611;
}

constexpr uint64_t kChains = 4000;

// --- The reference itself ------------------------------------------------------------------

TEST(CompactionOrder, TheReferenceHeapSortGivesTheOrdersWorkedByHand) {
  struct Case {
    std::vector<IndexEntry> in, out;
  };
  const Case cases[] = {
      // Same id and offset, lengths differ: a stable sort would keep 1, 2, 3.
      {{{7, 100, 1}, {7, 100, 2}, {7, 100, 3}, {}}, {{7, 100, 1}, {7, 100, 3}, {7, 100, 2}, {}}},
      {{{9, 300, 1}, {7, 100, 1}, {7, 100, 2}, {}, {7, 100, 3}},
       {{7, 100, 3}, {7, 100, 2}, {7, 100, 1}, {9, 300, 1}, {}}},
      {{{0xFFFFFFFEu, 260, 1}, {5, 261, 1}, {0x80000000u, 262, 1}},
       {{5, 261, 1}, {0x80000000u, 262, 1}, {0xFFFFFFFEu, 260, 1}}},
      {{{FreeId, 0, 0}, {FreeId, 290, 5}, {1, 0, 2}, {1, 280, 0}},
       {{1, 280, 0}, {1, 0, 2}, {FreeId, 290, 5}, {FreeId, 0, 0}}},
  };
  for (const Case& c : cases) {
    std::vector<IndexEntry> entries = c.in;
    ReferenceHeapSort(entries);
    EXPECT_TRUE(SameOrder(entries, c.out)) << Show(c.in);
  }
}

TEST(CompactionOrder, TheReferenceReleaseFreesTheLastBlocksIntoTheCountedSlots) {
  // Three empty blocks of 20 at 16, 260 and 504: the 21st empty slot releases block 2, the 42nd
  // block 1.
  std::vector<IndexEntry> entries(60);
  std::vector<uint32_t> next = {260, 504, 0};
  EXPECT_EQ(ReferenceRelease(entries, next, 20, 244), 1u);
  EXPECT_TRUE(Same(entries[20], IndexEntry{FreeId, 504, 244}));
  EXPECT_TRUE(Same(entries[41], IndexEntry{FreeId, 260, 244}));
  EXPECT_EQ(EmptySlots(entries), 58u);
  EXPECT_EQ(next, (std::vector<uint32_t>{0, 0, 0}));
}

// --- The store's orders against it ---------------------------------------------------------

TEST(CompactionOrder, HeapSortFollowsTheFormatsSteps) {
  const uint64_t first = FirstSeed();
  for (uint64_t seed = first; seed < first + kChains; ++seed) {
    const Chain c = MakeChain(seed);
    if (c.entries.size() < 2) continue;
    std::vector<IndexEntry> entries = c.entries;
    compaction_order::HeapSort(entries.data(), entries.size());
    std::vector<IndexEntry> want = c.entries;
    ReferenceHeapSort(want);
    ASSERT_TRUE(SameOrder(entries, want)) << Describe(c);
  }
}

TEST(CompactionOrder, SortEntriesGivesTheHeapSortsBytesOrDeclinesOnUnequalTies) {
  const uint64_t first = FirstSeed();
  uint64_t sorted = 0;
  uint64_t declined = 0;
  std::vector<IndexEntry> scratch;
  for (uint64_t seed = first; seed < first + kChains; ++seed) {
    const Chain c = MakeChain(seed);
    // As the compaction sorts: the chain after its release.
    std::vector<IndexEntry> entries = c.entries;
    std::vector<uint32_t> next = c.next;
    ReferenceRelease(entries, next, c.entriesPerBlock, c.blockSize());
    const bool unequalTies = HasUnequalTies(entries);
    const bool done = compaction_order::SortEntries(entries.data(), entries.size(), scratch);
    ASSERT_EQ(done, !unequalTies) << Describe(c);
    if (!done) {
      ++declined;
      continue;
    }
    ++sorted;
    ASSERT_TRUE(SameOrder(entries, ReferenceOrder(c))) << Describe(c);
  }
  // Both outcomes must have been met often, or the property above says little.
  EXPECT_GT(sorted, kChains / 4);
  EXPECT_GT(declined, kChains / 20);
}

// The whole compaction, on chains full of ties: released, then heap sorted, then touching free
// extents merged, the emptied slot left where it stands. The file is far longer than anything
// the entries name, so nothing is cut off.
TEST(CompactionOrder, TheWholeCompactionGivesTheBytesOfTheReleaseTheHeapSortAndTheMerge) {
  const uint64_t first = FirstSeed();
  Compactor compactor;
  CompactionResult result;
  for (uint64_t seed = first; seed < first + kChains; ++seed) {
    const Chain c = MakeChain(seed);
    std::vector<IndexEntry> expected = ReferenceOrder(c);
    IndexEntry* run = nullptr;
    for (IndexEntry& e : expected) {
      if (e.id != FreeId || e.length == 0) continue;
      if (run && run->offset + run->length == e.offset) {
        run->length += e.length;
        e = IndexEntry{};
      } else {
        run = &e;
      }
    }
    compactor.Whole(c.next, c.entries, c.entriesPerBlock, c.blockSize(), 0xFFFFFFFFu, result);
    ASSERT_FALSE(result.cut) << Describe(c);
    // What the kept blocks hold: the changed ones as the result gives them, the others as they
    // were.
    std::vector<IndexEntry> got(
        c.entries.begin(),
        c.entries.begin() + static_cast<std::ptrdiff_t>(result.kept * c.entriesPerBlock));
    for (size_t i = 0; i < result.changedBlocks.size(); ++i) {
      std::copy_n(
          result.blockEntries.begin() + static_cast<std::ptrdiff_t>(i * c.entriesPerBlock),
          c.entriesPerBlock,
          got.begin() + static_cast<std::ptrdiff_t>(result.changedBlocks[i] * c.entriesPerBlock));
    }
    expected.resize(got.size());
    ASSERT_TRUE(SameOrder(got, expected)) << Describe(c);
  }
}

}  // namespace

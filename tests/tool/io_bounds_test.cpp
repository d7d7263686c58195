// The work of every command grows linearly with the store: counted on the in-memory platform,
// each command reads the store file a small constant number of times whatever its size, and a
// run that changes nothing writes and flushes nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "service/service_entry.h"
#include "service/service_store_format.h"
#include "store/id_counter.h"
#include "store/pager/cached_file.h"
#include "store/pager/pending_writes.h"
#include "tests/support/faulty_env.h"
#include "tool/edit_commands.h"
#include "tool/main_store.h"
#include "tool/merge_command.h"

namespace {

using support::FaultyEnv;

std::string Name(int i) { return "name" + std::to_string(i); }

RecordId AddNamed(int i) {
  return AddService(1, 1, Name(i).c_str(), ("g" + std::to_string(i)).c_str(), "s.exe", "d.dll", i,
                    2, 3, 3, 3);
}

// A compact store of n entries at path, the same entries AddNamed stores, added in one
// transaction (the tool's ADD compares every entry first, which makes large fixtures slow).
void MakeStore(FaultyEnv& env, const std::string& path, int first, int n) {
  RecordStore* store = service_store::MakeStore(path, false, &env);
  ASSERT_EQ(store->BeginTransaction(), 1);
  for (int i = first; i < first + n; ++i) {
    uint8_t entry[service_entry::Size];
    BuildServiceEntry(entry, 1, 1, Name(i).c_str(), ("g" + std::to_string(i)).c_str(), "s.exe",
                      "d.dll", i, 2, 3, 3, 3);
    ASSERT_NE(store->Add(entry, sizeof entry), FreeId);
  }
  ASSERT_EQ(store->CommitTransaction(), 1);
  delete store;
  delete service_store::MakeStore(path, false, &env);  // compacts
}

struct Cost {
  FaultyEnv::Counters counters;
  uint64_t fileSize;
  uint64_t inputSize;  // the store and the merge's source before the command
};

// Ages the store at path as a machine's stores age: pairs of neighbouring entries deleted here
// and there leave holes in which a chain that grows places its new blocks, and the clock then
// starts again after a reboot, so that every new id sorts before the stored ones.
void Age(FaultyEnv& env, const std::string& path, int n) {
  RecordStore* store = service_store::MakeStore(path, false, &env);
  std::vector<RecordId> ids(static_cast<size_t>(n) + 1);
  ids.resize(store->ListIds(ids.data(), static_cast<uint32_t>(ids.size()), 0, 0xFFFFFFFEu));
  ASSERT_EQ(store->BeginTransaction(), 1);
  for (size_t i = 0; i + 1 < ids.size(); i += 10) {
    ASSERT_EQ(store->Delete(ids[i]), 1);
    ASSERT_EQ(store->Delete(ids[i + 1]), 1);
  }
  ASSERT_EQ(store->CommitTransaction(), 1);
  delete store;
  // Each open compacts; a compaction can leave work for the next one (a released block's space
  // that now touches other free space), so the store is opened until an open changes nothing.
  for (int open = 0; open < 8; ++open) {
    const std::vector<uint8_t> before = env.Contents(path);
    delete service_store::MakeStore(path, false, &env);
    if (env.Contents(path) == before) break;
  }
  env.SetTick(10);
}

template <typename Command>
Cost Measure(int entries, bool aged, Command command) {
  FaultyEnv env;
  env.SetTick(1000);
  idCounter = 0;
  MakeStore(env, service_store::FileName, 0, entries);
  MakeStore(env, "source.ini", entries / 2, entries);
  if (aged) Age(env, service_store::FileName, entries);
  const uint64_t inputSize =
      env.Contents(service_store::FileName).size() + env.Contents("source.ini").size();
  env.ResetCounters();
  command(env);
  return Cost{env.counters(), env.Contents(service_store::FileName).size(), inputSize};
}

void WithStore(FaultyEnv& env, bool (*command)()) {
  mainStore = service_store::MakeStore(service_store::FileName, false, &env);
  EXPECT_TRUE(command());
  delete mainStore;
  mainStore = nullptr;
}

struct Case {
  const char* name;
  bool changes;
  void (*run)(FaultyEnv&);
};

const Case kCases[] = {
    {"usage only", false, [](FaultyEnv& env) { WithStore(env, [] { return true; }); }},
    {"ADD of an existing entry", false,
     [](FaultyEnv& env) {
       WithStore(env, [] {
         bool stored = false;
         return AddService(1, 1, Name(7).c_str(), "g7", "s.exe", "d.dll", 7, 2, 3, 3, 3, &stored) ==
                    FreeId &&
                stored;
       });
     }},
    {"DEL that finds nothing", false,
     [](FaultyEnv& env) {
       WithStore(env,
                 [] { return DeleteService(1, 1, "nobody", "g", "s", "d", 1, 2, 3, 3, 3) == 0; });
     }},
    {"ADD of a new entry", true,
     [](FaultyEnv& env) { WithStore(env, [] { return AddNamed(1000000) != FreeId; }); }},
    {"DEL of an existing entry", true,
     [](FaultyEnv& env) {
       WithStore(env, [] {
         return DeleteService(1, 1, Name(9).c_str(), "g9", "s.exe", "d.dll", 9, 2, 3, 3, 3) != 0;
       });
     }},
    {"CHANGE of an existing name", true,
     [](FaultyEnv& env) {
       WithStore(env, [] {
         return ChangeService(1, 1, Name(5).c_str(), "x", "y", "z", 1, 1, 1, 1, 1) != 0;
       });
     }},
    {"MERGE, half the names shared", true,
     [](FaultyEnv& env) {
       char program[] = "tarvenix";
       char command[] = "MERGE";
       char source[] = "source.ini";
       char* argv[] = {program, command, source, nullptr};
       EXPECT_EQ(MergeStores(3, argv, &env), 0);
     }},
};

// On stores made in one sitting and on aged ones alike: a lookup that fell back to scanning the
// file (as one did once the chain had grown into a hole) reads every block again.
TEST(IoBounds, EveryCommandReadsTheStoreAConstantNumberOfTimes) {
  for (const Case& c : kCases) {
    for (const bool aged : {false, true}) {
      for (int entries : {50, 400, 2000}) {
        const Cost cost = Measure(entries, aged, c.run);
        SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(entries) + " entries" +
                     (aged ? ", aged" : ""));
        // The store (and the merge's source) is read through a few windows, each filled by one
        // read: a few passes over every file, and the commit reads what it overwrites. A merge
        // also reads each pending page it changes once, where no window holds it. A read per
        // block or per record (two files of entries of 193 bytes and more), or a rescan per
        // lookup, grows far past this.
        const uint64_t windowFills = cost.inputSize / CachedFile::WindowSize + 2;
        const uint64_t pageFills = cost.inputSize / PendingWrites::PageSize;
        EXPECT_LE(cost.counters.reads, 4 * windowFills + pageFills + 4);
        // Where new ids sort first every block changes, and the commit, joining the blocks into
        // few writes, reads the records between them once more.
        EXPECT_LE(cost.counters.bytesRead, (aged ? 5 : 4) * cost.inputSize);
        if (!c.changes) {
          EXPECT_EQ(cost.counters.writes, 0u);
          EXPECT_EQ(cost.counters.flushes, 0u);
          EXPECT_EQ(cost.counters.setEnds, 0u);
          EXPECT_EQ(cost.counters.creates, 0u);
        } else {
          // One transaction: the journal appears and goes, the store is flushed once and the
          // journal once more when it is retired.
          EXPECT_EQ(cost.counters.creates, 1u);
          EXPECT_EQ(cost.counters.removes, 1u);
          EXPECT_EQ(cost.counters.flushes, 2u);
          EXPECT_LE(cost.counters.bytesWritten, 2 * cost.fileSize);
        }
      }
    }
  }
}

}  // namespace

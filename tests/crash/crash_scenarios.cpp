// The scenarios of the crash and I/O-error tests, built by running the tool's own commands on an
// in-memory file system with a fixed tick, so that every run makes the same ids.
#include "tests/crash/crash_scenarios.h"

#include <string>

#include "service/service_merge.h"
#include "service/service_store.h"
#include "service/service_store_format.h"
#include "store/id_counter.h"
#include "tests/support/record_store_peer.h"
#include "tool/edit_commands.h"
#include "tool/main_store.h"
#include "tool/merge_command.h"

namespace crash_test {
namespace {

// Fixed so that ids depend only on the sequence of operations. Build and every scenario set it
// through Start before opening a store.
constexpr uint32_t kTick = 70000;

// A store object that can be put at any point of its deletion count.
class CountedStore : public RecordStore {
 public:
  // Built straight on RecordStore with the service store's format constants, because MakeStore
  // hands back a plain RecordStore pointer, which has no SetDeletions.
  explicit CountedStore(platform::Env& storeEnv)
      : RecordStore(kStorePath, 0, service_store::Signature, service_store::EntriesPerBlock,
                    service_store::MaxFileSize, false, true, &storeEnv) {}
  // Writes the counter through the test peer, so that a scenario reaches the hundredth deletion
  // without making 99 real ones first: with n = 99 the next delete is number 100.
  void SetDeletions(uint32_t n) { RecordStorePeer::DeletesSinceCompact(*this) = n; }
};

std::string Name(int i) { return "svc" + std::to_string(i); }

// Adds to the global mainStore, which must be open. The number i goes into the name, the gather
// arguments and an integer field, so 10 gives svc10, gather10 and 10. The DEL scenarios repeat
// these values to name an entry, so a change here must be made there too.
RecordId AddEntry(int i, int textId = 1) {
  return AddService(1, 2, Name(i).c_str(), ("gather" + std::to_string(i)).c_str(), "svc.exe -x",
                    "dll.dll", i, 2, textId, textId, textId);
}

// Must run before a store is opened or an entry added. idCounter is global to the process, so
// without the reset a scenario's ids would depend on what ran before it.
void Start(support::FaultyEnv& env) {
  env.SetTick(kTick);
  idCounter = 0;
}

// Runs body against a store on a scratch file system and returns the files it leaves.
Files Build(const Files& start, const std::function<void()>& body) {
  support::FaultyEnv env;
  Install(env, start);
  Start(env);
  mainStore = service_store::MakeStore(kStorePath, false, &env);
  body();
  // The store is closed before the files are read, so the snapshot shows what a finished run
  // leaves. Clearing the global keeps later code from using a deleted store.
  delete mainStore;
  mainStore = nullptr;
  Files files;
  // Every path is copied, not just the store, so that a side file left behind would show up in a
  // comparison.
  for (const std::string& path : env.Paths()) files[path] = env.Contents(path);
  return files;
}

// With 0 entries the body does nothing, and the result is what opening and closing a store leaves.
// A deletedEvery of 0 deletes nothing; otherwise entries 0, deletedEvery, 2 * deletedEvery and so
// on go.
Files StoreWith(int entries, int deletedEvery) {
  return Build({}, [&] {
    std::vector<RecordId> ids;
    for (int i = 0; i < entries; ++i) ids.push_back(AddEntry(i));
    if (deletedEvery) {
      for (int i = 0; i < entries; i += deletedEvery) mainStore->Delete(ids[i]);
    }
  });
}

// Unlike Build, this works on the caller's env, which may have failures armed, and installs no
// files: the scenario's initial files must be there already. The result is the command's own,
// taken before the store is closed.
bool WithMainStore(support::FaultyEnv& env, const std::function<bool()>& command) {
  Start(env);
  mainStore = service_store::MakeStore(kStorePath, false, &env);
  const bool ok = command();
  delete mainStore;
  mainStore = nullptr;
  return ok;
}

}  // namespace

void Install(support::FaultyEnv& env, const Files& files) {
  for (const auto& [path, bytes] : files) env.SetContents(path, bytes);
}

// The starting files are built here, at once, while the commands run later. Building them replaces
// and then clears the global mainStore, so no other store may be held in it during this call. The
// run functions capture nothing and can outlive the call.
std::vector<Scenario> Scenarios() {
  std::vector<Scenario> scenarios;
  scenarios.push_back({"ADD creating the store", {}, [](support::FaultyEnv& env) {
                         return WithMainStore(env, [] { return AddEntry(1) != FreeId; });
                       }});
  scenarios.push_back({"ADD to an empty store", StoreWith(0, 0), [](support::FaultyEnv& env) {
                         return WithMainStore(env, [] { return AddEntry(1) != FreeId; });
                       }});
  scenarios.push_back({"CHANGE in one block", StoreWith(6, 0), [](support::FaultyEnv& env) {
                         return WithMainStore(env, [] {
                           return ChangeService(1, 2, Name(3).c_str(), "other", "svc.exe -y",
                                                "new.dll", 7, 8, 9, 9, 9) != 0;
                         });
                       }});
  // A block holds 20 entries, so 40 fill two blocks and the next one needs a third. The number 100
  // is outside 0 to 39, which makes the name new.
  scenarios.push_back({"ADD chaining a third block", StoreWith(40, 0), [](support::FaultyEnv& env) {
                         return WithMainStore(env, [] { return AddEntry(100) != FreeId; });
                       }});
  // Of the 45 entries, numbers 0, 4, up to 44 are deleted, 12 in all, leaving 33 with gaps between
  // them. Entry 10 is not a multiple of 4, so it is still there to delete.
  scenarios.push_back(
      {"DEL among several blocks with free space", StoreWith(45, 4), [](support::FaultyEnv& env) {
         return WithMainStore(env, [] {
           return DeleteService(1, 2, Name(10).c_str(), "gather10", "svc.exe -x", "dll.dll", 10, 2,
                                1, 1, 1) != 0;
         });
       }});
  scenarios.push_back(
      {"DEL that is the hundredth deletion", StoreWith(110, 0), [](support::FaultyEnv& env) {
         Start(env);
         auto* store = new CountedStore(env);
         mainStore = store;
         // Set after the store has been opened and just before the command, so that the one
         // deletion below is the hundredth.
         store->SetDeletions(99);
         const bool ok = DeleteService(1, 2, Name(50).c_str(), "gather50", "svc.exe -x", "dll.dll",
                                       50, 2, 1, 1, 1) != 0;
         delete mainStore;
         mainStore = nullptr;
         return ok;
       }});
  // The same in a store of 70 blocks, the entry near its start: the compaction moves every
  // entry behind it, and the commit writes the blocks it changed after everything else.
  scenarios.push_back({"DEL that is the hundredth deletion, 70 blocks", StoreWith(1400, 0),
                       [](support::FaultyEnv& env) {
                         Start(env);
                         auto* store = new CountedStore(env);
                         mainStore = store;
                         store->SetDeletions(99);
                         const bool ok = DeleteService(1, 2, Name(5).c_str(), "gather5",
                                                       "svc.exe -x", "dll.dll", 5, 2, 1, 1, 1) != 0;
                         delete mainStore;
                         mainStore = nullptr;
                         return ok;
                       }});
  Files merge = StoreWith(25, 0);
  // The source holds 15 to 44 and the target 0 to 24, so 15 to 24 are the 10 shared names and 20
  // are new. The text ids are 4 here and 1 in the target, so a shared entry that was replaced can
  // be told from one left alone.
  const Files source = Build({}, [] {
    for (int i = 15; i < 45; ++i) AddEntry(i, 4);
  });
  // Build works under kStorePath, so the finished image is put under the source's name here.
  merge["source.ini"] = source.at(kStorePath);
  scenarios.push_back(
      {"MERGE of 30 entries into 25, 10 shared", merge, [](support::FaultyEnv& env) {
         Start(env);
         // The words are arrays because argv takes writable char pointers. The closing null is not
         // counted in the 3, as with main.
         char program[] = "tarvenix";
         char command[] = "MERGE";
         char sourceName[] = "source.ini";
         char* argv[] = {program, command, sourceName, nullptr};
         return MergeStores(3, argv, &env) == 0;
       }});
  // The same merge holding at most two pages of changes: they go to the store early, again and
  // again, behind a journal that grows by a part each time.
  scenarios.push_back(
      {"MERGE of 30 entries into 25, written early", merge, [](support::FaultyEnv& env) {
         Start(env);
         RecordStore* main =
             service_store::MakeStore(kStorePath, false, &env, RecordStore::Reads::Windowed);
         RecordStore* from =
             service_store::MakeStore("source.ini", true, &env, RecordStore::Reads::Windowed);
         // Set before the merge starts, since the limit is what makes changes go out while it is
         // still running.
         main->LimitPendingWrites(2 * PendingWrites::PageSize);
         // The order matters: the merge is reached only when both stores have opened.
         const bool ok = main->IsOpen() && from->IsOpen() && MergeServiceStores(*main, *from, {});
         delete main;
         delete from;
         return ok;
       }});
  return scenarios;
}

// The command's result is dropped; callers get only the files. The env is new and has no failure
// armed.
Files RunCleanly(const Scenario& scenario) {
  support::FaultyEnv env;
  Install(env, scenario.initial);
  scenario.run(env);
  Files files;
  for (const std::string& path : env.Paths()) files[path] = env.Contents(path);
  return files;
}

Files CompactedOnly(const Scenario& scenario) {
  support::FaultyEnv env;
  Install(env, scenario.initial);
  // The command does nothing, so whatever changes comes from opening and closing the store.
  WithMainStore(env, [] { return true; });
  Files files;
  for (const std::string& path : env.Paths()) files[path] = env.Contents(path);
  return files;
}

}  // namespace crash_test

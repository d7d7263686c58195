// MERGE: the two files of its argument forms, opened as the tool's stores, then the merge itself
// (service/service_merge.h), which the companion's preview runs too.
#include "tool/merge_command.h"

#include <cstdio>

#include "service/service_merge.h"
#include "tool/failure_report.h"
#include "tool/main_store.h"

namespace {

constexpr uint32_t MergePendingLimit = 1u << 20;

}  // namespace

int MergeStores(int argc, char** argv, platform::Env* env) {
  const MergePaths paths = ResolveMergePaths(service_store::FileName, argc >= 3 ? argv[2] : nullptr,
                                             argc >= 4 ? argv[3] : nullptr);
  // A merge reads two whole stores, in several passes: through their mappings it copies none of
  // it, and the pages it looks at are the page cache's, not memory of its own.
  const RecordStore::Reads reads = RecordStore::Reads::Mapped;
  mainStore = service_store::MakeStore(paths.main, false, env, reads);
  // A merge may change most of a large store: beyond 1 MiB its changes go to the store before
  // the commit, so that its memory stays that of a small one.
  mainStore->LimitPendingWrites(MergePendingLimit);
  // Without a source name there is nothing that could be opened.
  RecordStore* source =
      paths.hasSource ? service_store::MakeStore(paths.source, paths.sourceReadOnly, env, reads)
                      : nullptr;
  if (!source || !source->IsOpen() || !mainStore->IsOpen()) {
    // The main store was opened first: when both failed, its failure is the one told.
    Failure failure;
    std::string file = paths.main;
    const char* what = "cannot be opened";
    if (!mainStore->IsOpen()) {
      failure = mainStore->FirstFailure();
    } else if (!source) {
      what = "no source file was named to merge from";
    } else {
      failure = source->FirstFailure();
      file = paths.source;
    }
    delete mainStore;
    mainStore = nullptr;
    delete source;
    ReportFailure(failure, file, what);
    std::fputs("Bad INI files\n", stdout);
    return 1;
  }

  const bool merged = MergeServiceStores(*mainStore, *source, {});
  const Failure failure =
      mainStore->FirstFailure().Happened() ? mainStore->FirstFailure() : source->FirstFailure();

  delete mainStore;
  mainStore = nullptr;
  delete source;
  if (!merged) {
    ReportFailure(failure, paths.main, "cannot merge");
    std::puts("Merge unsuccessful.");
    return 1;
  }
  return 0;
}

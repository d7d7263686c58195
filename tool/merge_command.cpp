// MERGE: the two files of its argument forms, opened as the tool's stores, then the merge itself
// (store/service_merge.h), which the companion's preview runs too.
#include "tool/merge_command.h"

#include <cstdio>

#include "store/service_merge.h"
#include "tool/main_store.h"

int MergeStores(int argc, char** argv, platform::Env* env) {
  const MergePaths paths = ResolveMergePaths(service_store::FileName, argc >= 3 ? argv[2] : nullptr,
                                             argc >= 4 ? argv[3] : nullptr);
  mainStore = service_store::MakeStore(paths.main, false, env);
  // Without a source name there is nothing that could be opened.
  RecordStore* source =
      paths.hasSource ? service_store::MakeStore(paths.source, paths.sourceReadOnly, env) : nullptr;
  if (!source || !source->IsOpen() || !mainStore->IsOpen()) {
    delete mainStore;
    mainStore = nullptr;
    delete source;
    std::fputs("Bad INI files\n", stdout);
    return 1;
  }

  const bool merged = MergeServiceStores(*mainStore, *source, {});

  delete mainStore;
  mainStore = nullptr;
  delete source;
  if (!merged) {
    std::puts("Merge unsuccessful.");
    return 1;
  }
  return 0;
}

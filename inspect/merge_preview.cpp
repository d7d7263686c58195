// The dry run of a merge: each file opened as the other read-only commands open it (verified,
// a crash's journal laid back over it), then the tool's stores made on copy-on-write views of
// them and merged there, step by step. The views keep in memory only what the merge changes, so
// the preview's memory follows the entries, as MERGE's does, never the size of the files.
#include "inspect/merge_preview.h"

#include <algorithm>
#include <map>
#include <memory>
#include <utility>

#include "inspect/exit_status.h"
#include "inspect/store_source.h"
#include "platform/overlay_env.h"
#include "platform/path.h"
#include "service/service_store.h"

namespace {

const char* const kMergeRefuses = "; MERGE would print \"Bad INI files\"";

// Whether the directory that path names its file in is missing: then MERGE could not create the
// file there either.
bool DirectoryMissing(platform::Env& env, const std::string& path) {
  size_t end = path.size();
  while (end > 0 && !platform::IsPathSeparator(path[end - 1])) --end;
  if (end == 0) return false;  // the current directory
  // The directory's own name, without the separator: a root ("/", "C:\\") is always there.
  const std::string directory = path.substr(0, end - 1);
  if (directory.empty() || directory.back() == ':') return false;
  platform::OpenError error = platform::OpenError::None;
  env.OpenExisting(directory, platform::OpenMode::ReadOnly, error);
  return error == platform::OpenError::NotFound;
}

// One of the merge's two files as the real file system has it.
struct MergeFile {
  bool exists = false;    // false: MERGE creates it as an empty store
  std::string finalPath;  // the file the name leads to, to tell one file under two names
  StoreSource store;      // exists: the file opened and verified
};

// Opens the file at path for the merge. False, after one line on err that ends with what MERGE
// would print, when MERGE could neither open nor create it, or its header makes it no store.
bool OpenMergeFile(platform::Env& env, const std::string& path, MergeFile& file, Output& err) {
  platform::OpenError error = platform::OpenError::None;
  std::unique_ptr<platform::File> probe =
      env.OpenExisting(path, platform::OpenMode::ReadOnly, error);
  if (!probe && error == platform::OpenError::NotFound) {
    if (!DirectoryMissing(env, path)) return true;
    PrintError(err, path + ": its directory does not exist" + kMergeRefuses);
    return false;
  }
  if (probe) file.finalPath = env.FinalPath(path, *probe);
  probe.reset();
  // The messages of the reading commands, each refusal with what MERGE would print added.
  StringOutput lines;
  const bool usable =
      ReadStoreSource(env, path, file.store, lines) && RequireIndex(file.store, lines);
  std::string text = lines.Text();
  if (!usable && !text.empty() && text.back() == '\n') {
    text.insert(text.size() - 1, kMergeRefuses);
  }
  err.Write(text);
  file.exists = usable;
  return usable;
}

// Puts the file, as it was read, into the dry run under path.
bool AttachTo(platform::OverlayEnv& dryRun, const std::string& path, MergeFile& file) {
  if (!file.exists) return true;
  platform::OpenError error = platform::OpenError::None;
  std::unique_ptr<platform::File> base =
      file.store.view.OpenExisting(file.store.path, platform::OpenMode::ReadOnly, error);
  return base && dryRun.Attach(path, std::move(base));
}

// The main store's record of id as it was before the merge: its bytes read from the file.
bool ReadOriginal(StoreSource& main, const std::vector<IndexEntry>& byId, RecordId id,
                  RecordBytes& bytes, Output& err) {
  const auto found =
      std::lower_bound(byId.begin(), byId.end(), id,
                       [](const IndexEntry& entry, RecordId wanted) { return entry.id < wanted; });
  bytes.clear();
  if (found == byId.end() || found->id != id) return true;
  return ReadRecord(main, *found, bytes, err);
}

}  // namespace

int PreviewMerge(platform::Env& env, const MergePaths& paths, std::vector<PreviewStep>& steps,
                 Output& err) {
  steps.clear();
  if (!paths.hasSource) {
    PrintError(err, std::string("no source store") + kMergeRefuses);
    return exit_status::FileUnusable;
  }
  MergeFile main;
  MergeFile source;
  if (!OpenMergeFile(env, paths.main, main, err)) return exit_status::FileUnusable;
  if (paths.source != paths.main && !OpenMergeFile(env, paths.source, source, err)) {
    return exit_status::FileUnusable;
  }
  // The source named as the store itself, under any name, is the file the main store holds:
  // MERGE's second open of it is refused.
  if (paths.source == paths.main ||
      (!main.finalPath.empty() && main.finalPath == source.finalPath)) {
    PrintError(
        err, paths.source + ": is the store itself, which MERGE cannot open twice" + kMergeRefuses);
    return exit_status::FileUnusable;
  }

  platform::OverlayEnv dryRun;
  for (auto [path, file] : {std::pair{&paths.main, &main}, std::pair{&paths.source, &source}}) {
    if (!AttachTo(dryRun, *path, *file)) {
      PrintError(err, *path + ": cannot be read");
      return exit_status::FileUnusable;
    }
  }
  // The main store's records by id, to read what a step replaces as it was before the merge (of
  // a repeated id the copy the store itself finds); a record replaced twice was last given the
  // bytes of the step before.
  const std::vector<IndexEntry> mainById = InCompactionOrder(main.store);
  std::map<RecordId, size_t> lastStepOf;
  bool readable = true;

  // Made in MERGE's order: the main store first, then the source.
  RecordStore* mainStore = service_store::MakeStore(paths.main, false, &dryRun);
  RecordStore* sourceStore = service_store::MakeStore(paths.source, paths.sourceReadOnly, &dryRun);
  const std::string* refused =
      !mainStore->IsOpen() ? &paths.main : (!sourceStore->IsOpen() ? &paths.source : nullptr);
  bool merged = false;
  if (!refused) {
    merged = MergeServiceStores(*mainStore, *sourceStore, [&](const MergeStep& step) {
      PreviewStep preview;
      preview.replaced = step.action == MergeStep::Action::Replaced;
      preview.mainId = step.mainId;
      preview.after.assign(step.data, step.data + step.length);
      if (preview.replaced) {
        const auto last = lastStepOf.find(step.mainId);
        if (last != lastStepOf.end()) {
          preview.before = steps[last->second].after;
        } else if (!ReadOriginal(main.store, mainById, step.mainId, preview.before, err)) {
          readable = false;
        }
      }
      lastStepOf[step.mainId] = steps.size();
      steps.push_back(std::move(preview));
    });
  }
  delete mainStore;
  delete sourceStore;
  if (refused) {
    PrintError(err, *refused + ": is too damaged to be opened as a store (tarvenix-inspect check " +
                        "lists its problems)" + kMergeRefuses);
    return exit_status::FileUnusable;
  }
  if (!readable) {
    steps.clear();
    return exit_status::FileUnusable;
  }
  if (!merged) {
    steps.clear();
    PrintError(err, "the merge could not be made; MERGE would print \"Merge unsuccessful.\"");
    return exit_status::FileUnusable;
  }
  return exit_status::Ok;
}

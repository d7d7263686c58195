// The dry run of a merge: both files copied into a MemoryEnv under their own paths, then the
// tool's stores made on the copies and merged there, step by step.
#include "inspect/merge_preview.h"

#include <map>

#include "inspect/exit_status.h"
#include "inspect/store_source.h"
#include "platform/memory_env.h"
#include "platform/path.h"
#include "store/pager/store_image.h"
#include "store/service_store.h"

namespace {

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

// Copies the file at path into copies, unless it is missing (MERGE creates a missing file). False,
// after one line on err, when it cannot be read or could not be created.
bool CopyFile(platform::Env& env, const std::string& path, platform::MemoryEnv& copies,
              Output& err) {
  std::vector<uint8_t> bytes;
  ImageError error = ImageError::None;
  if (ReadStoreImage(env, path, bytes, error)) {
    copies.SetContents(path, bytes);
    return true;
  }
  if (error == ImageError::NotFound && !DirectoryMissing(env, path)) return true;
  PrintError(err, path + ": " + ImageErrorText(error) + "; MERGE would print \"Bad INI files\"");
  return false;
}

}  // namespace

int PreviewMerge(platform::Env& env, const MergePaths& paths, std::vector<PreviewStep>& steps,
                 Output& err) {
  steps.clear();
  if (!paths.hasSource) {
    PrintError(err, "no source store; MERGE would print \"Bad INI files\"");
    return exit_status::FileUnusable;
  }
  platform::MemoryEnv copies;
  if (!CopyFile(env, paths.main, copies, err)) return exit_status::FileUnusable;
  // The source named as the store itself is the same file, and so the same copy: MERGE's second
  // open of it is refused here as there.
  if (paths.source != paths.main && !CopyFile(env, paths.source, copies, err)) {
    return exit_status::FileUnusable;
  }

  // Made in MERGE's order: the main store first, then the source.
  RecordStore* main = service_store::MakeStore(paths.main, false, &copies);
  RecordStore* source = service_store::MakeStore(paths.source, paths.sourceReadOnly, &copies);
  const std::string* refused =
      !main->IsOpen() ? &paths.main : (!source->IsOpen() ? &paths.source : nullptr);
  bool merged = false;
  if (!refused) {
    // Each main-store record as the merge leaves it so far, for the values a step replaces.
    std::map<RecordId, RecordBytes> current;
    main->ForEachRecord([&](RecordId id, const uint8_t* data, uint32_t length) {
      current.emplace(id, RecordBytes(data, data + length));
      return true;
    });
    merged = MergeServiceStores(*main, *source, [&](const MergeStep& step) {
      PreviewStep preview;
      preview.replaced = step.action == MergeStep::Action::Replaced;
      preview.mainId = step.mainId;
      preview.after.assign(step.data, step.data + step.length);
      RecordBytes& held = current[step.mainId];
      if (preview.replaced) preview.before = held;
      held = preview.after;
      steps.push_back(std::move(preview));
    });
  }
  delete main;
  delete source;
  if (refused) {
    PrintError(err, *refused + ": not a TARVENIX store or not to be had; MERGE would print " +
                        "\"Bad INI files\"");
    return exit_status::FileUnusable;
  }
  if (!merged) {
    steps.clear();
    PrintError(err, "the merge could not be made; MERGE would print \"Merge unsuccessful.\"");
    return exit_status::FileUnusable;
  }
  return exit_status::Ok;
}

// merge-preview: what MERGE with the same arguments would do, entry by entry: replaced (with the
// fields that change), added, or unchanged (a replacement by equal bytes).
#include "inspect/commands.h"
#include "inspect/escape.h"
#include "inspect/exit_status.h"
#include "inspect/merge_preview.h"
#include "service/service_store.h"

int RunMergePreview(platform::Env& env, const std::string& source, const std::string* directory,
                    ListFormat format, Output& out, Output& err) {
  const MergePaths paths = ResolveMergePaths(service_store::FileName, source.c_str(),
                                             directory ? directory->c_str() : nullptr);
  std::vector<PreviewStep> steps;
  const int status = PreviewMerge(env, paths, steps, err);
  if (status != exit_status::Ok) return status;

  std::vector<EntryChange> changes;
  bool changesSomething = false;
  for (const PreviewStep& step : steps) {
    EntryChange change;
    change.connName = ConnNameOf(step.after);
    if (step.replaced) {
      change.fields = CompareRecords(step.before, step.after);
      change.change = change.fields.empty() ? "unchanged" : "replaced";
      change.ids.push_back(Hex32(step.mainId));
    } else {
      change.change = "added";
      // The id an added record gets is made from the clock when the merge runs, so none is shown.
      change.ids.push_back("");
    }
    changesSomething = changesSomething || change.change != "unchanged";
    changes.push_back(std::move(change));
  }
  const ChangeColumns columns{{"RecordId"}, "Record", "Old", "New", "(no changes)"};
  WriteChanges(changes, columns, format, out);
  return changesSomething ? exit_status::ProblemsFound : exit_status::Ok;
}

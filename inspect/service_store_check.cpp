// Service-entry checks on top of the store's verifier. Records that reach outside the file are
// already reported by the verifier and have no bytes to look at, so they are passed over here.
#include "inspect/service_store_check.h"

#include "inspect/escape.h"
#include "inspect/service_view.h"
#include "service/service_entry.h"

bool CheckServiceStore(StoreSource& source, std::vector<CheckProblem>& problems, Output& err) {
  const StoreReport& report = source.report;
  problems.clear();
  for (const StoreProblem& p : report.problems) {
    problems.push_back(CheckProblem{StoreProblemKindName(p.kind), p.offset, p.message});
  }
  for (const IndexEntry& entry : report.recordEntries) {
    ServiceView view;
    if (!ViewSourceRecord(source, entry, view, err)) return false;
    if (!view.insideFile) continue;
    const std::string record = "record " + Hex32(entry.id) + " at " + Hex32(entry.offset);
    if (view.length != service_entry::Size) {
      problems.push_back(CheckProblem{"entry-length", entry.offset,
                                      record + " is " + EntryLengthText(view.length)});
      continue;
    }
    for (const EntryTextField& field : EntryTextFields()) {
      for (const std::string& name : view.unterminated) {
        if (name != field.name) continue;
        problems.push_back(
            CheckProblem{"entry-unterminated", static_cast<uint64_t>(entry.offset) + field.offset,
                         record + ": " + field.name + " has no terminating NUL within its " +
                             std::to_string(field.size) + " bytes"});
      }
    }
  }
  return true;
}

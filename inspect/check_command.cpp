// check: every problem of the file, one line each with its kind and position, then one summary
// line. A file that is no store at all is a finding here, not a refusal: only a file that cannot
// be read ends with FileUnusable.
#include "inspect/commands.h"
#include "inspect/escape.h"
#include "inspect/exit_status.h"
#include "inspect/service_store_check.h"
#include "inspect/store_source.h"

int RunCheck(platform::Env& env, const std::string& path, Output& out, Output& err) {
  StoreSource source;
  if (!ReadStoreSource(env, path, source, err)) return exit_status::FileUnusable;

  std::vector<CheckProblem> problems;
  if (!CheckServiceStore(source, problems, err)) return exit_status::FileUnusable;
  for (const CheckProblem& p : problems) {
    out.Write(p.kind + " at " + HexPosition(p.offset) + ": " + p.message + "\n");
  }
  if (problems.empty()) {
    out.Write(path + ": sound, " + Counted(source.report.records, "record") + " in " +
              Counted(source.report.blocks, "block") + "\n");
    return exit_status::Ok;
  }
  out.Write(path + ": " + Counted(problems.size(), "problem") + " found\n");
  return exit_status::ProblemsFound;
}

// The tarvenix-inspect program: the command line in, results on standard output, messages on
// standard error. Output that could not be written in full turns a success into a failure.
#include <string>
#include <vector>

#include "inspect/exit_status.h"
#include "inspect/inspect.h"
#include "inspect/output.h"
#include "inspect/store_source.h"
#include "platform/out_of_memory.h"
#include "platform/process_start.h"
#include "platform/program_arguments.h"

int main(int argc, char** argv) {
  platform::PrepareProcess();
  platform::EndOnOutOfMemory("tarvenix-inspect", exit_status::FileUnusable);
  // On Windows the arguments as typed, not through the ANSI code page: any file name opens.
  std::vector<std::string> args = platform::ProgramArguments(argc, argv);
  if (!args.empty()) args.erase(args.begin());
  StreamInput in(stdin);
  StreamOutput out(stdout, true);
  StreamOutput err(stderr);
  int status = RunInspect(args, platform::DefaultEnv(), in, out, err);
  if (!out.Finish()) {
    PrintError(err, "the output could not be written in full");
    if (status == exit_status::Ok || status == exit_status::ProblemsFound) {
      status = exit_status::FileUnusable;
    }
  }
  err.Finish();
  return status;
}

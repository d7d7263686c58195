// The process entry: the arguments as the platform gives them (on Windows as typed, not through
// the ANSI code page), then the tool.
#include <string>
#include <vector>

#include "platform/out_of_memory.h"
#include "platform/process_start.h"
#include "platform/program_arguments.h"
#include "tool/entry.h"

int main(int argc, char** argv) {
  platform::PrepareProcess();
  // Out of memory, a run ends as after any other failure of the tool: status 1.
  platform::EndOnOutOfMemory("tarvenix", 1);
  std::vector<std::string> arguments = platform::ProgramArguments(argc, argv);
  std::vector<char*> words;
  for (std::string& argument : arguments) words.push_back(&argument[0]);
  words.push_back(nullptr);
  return RunTool(static_cast<int>(arguments.size()), words.data());
}

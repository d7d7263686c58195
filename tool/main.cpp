// The process entry.
#include "platform/out_of_memory.h"
#include "platform/process_start.h"
#include "tool/entry.h"

int main(int argc, char** argv) {
  platform::PrepareProcess();
  // Out of memory, a run ends as after any other failure of the tool: status 1.
  platform::EndOnOutOfMemory("tarvenix", 1);
  return RunTool(argc, argv);
}

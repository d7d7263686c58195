// The process entry.
#include "platform/process_start.h"
#include "tool/entry.h"

int main(int argc, char** argv) {
  platform::PrepareProcess();
  return RunTool(argc, argv);
}

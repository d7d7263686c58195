// The process entry.
#include "tool/entry.h"

int main(int argc, char** argv) { return RunTool(argc, argv); }

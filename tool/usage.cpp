// The usage text. Scripts match it line by line, so every space is part of it.
#include "tool/usage.h"

#include <cstdio>

void PrintUsage() {
  std::puts("Wrong number of arguments for TARVENIX");
  std::puts("");
  std::puts("Format is");
  std::puts("TARVENIX [ADD | DEL | CHANGE]");
  std::puts("         NumGatherArgs NumServiceArgs ServiceConnName");
  std::puts("         GatherCommandLine ServiceCommandLine ");
  std::puts("         ServiceDLLName Attribs BitmapID TextID");
}

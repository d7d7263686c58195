// A helper program for the sharing tests: another process that opens files through DefaultEnv.
// Its arguments are pairs "ro PATH", "rw PATH" (OpenExisting ReadOnly or ReadWrite) or
// "create PATH" (CreateNew, empty); it takes each in turn, keeps every file it gets open until
// it ends, and prints one line per pair: how the open ended, as the name of its OpenError. So a
// test that holds a file itself sees what another process is told, and the program also sees
// what it is told about its own opens. The pair "pid -" prints the probe's own process id
// instead, for tests that need the id of a process that has ended. Ends with status 0, or 2 for
// malformed arguments.
#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/env.h"

namespace {

const char* NameOf(platform::OpenError error) {
  switch (error) {
    case platform::OpenError::None:
      return "None";
    case platform::OpenError::NotFound:
      return "NotFound";
    case platform::OpenError::Busy:
      return "Busy";
    case platform::OpenError::HeldHere:
      return "HeldHere";
    case platform::OpenError::Exists:
      return "Exists";
    case platform::OpenError::Other:
      return "Other";
  }
  return "?";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc % 2 != 1) return 2;
  platform::Env& env = platform::DefaultEnv();
  std::vector<std::unique_ptr<platform::File>> held;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string how = argv[i];
    const std::string path = argv[i + 1];
    platform::OpenError error = platform::OpenError::Other;
    std::unique_ptr<platform::File> file;
    if (how == "pid") {
#ifdef _WIN32
      std::printf("%lu\n", static_cast<unsigned long>(GetCurrentProcessId()));
#else
      std::printf("%ld\n", static_cast<long>(getpid()));
#endif
      continue;
    }
    if (how == "ro") {
      file = env.OpenExisting(path, platform::OpenMode::ReadOnly, error);
    } else if (how == "rw") {
      file = env.OpenExisting(path, platform::OpenMode::ReadWrite, error);
    } else if (how == "create") {
      file = env.CreateNew(path, nullptr, 0, error);
    } else {
      return 2;
    }
    std::printf("%s\n", NameOf(error));
    held.push_back(std::move(file));
  }
  return 0;
}

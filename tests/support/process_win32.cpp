// RunProcess on Windows: CreateProcessA with a quoted command line, standard input on a file or
// NUL and standard output on an inheritable pipe that is read to its end before the wait.
#include <windows.h>

#include "tests/support/command_line.h"
#include "tests/support/process.h"

namespace support {
namespace {

// A handle duplicated as inheritable, or nullptr.
HANDLE Inheritable(HANDLE handle) {
  HANDLE copy = nullptr;
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE ||
      !DuplicateHandle(GetCurrentProcess(), handle, GetCurrentProcess(), &copy, 0, TRUE,
                       DUPLICATE_SAME_ACCESS)) {
    return nullptr;
  }
  return copy;
}

void CloseIfOpen(HANDLE handle) {
  if (handle != nullptr && handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
}

}  // namespace

int RunProcess(const std::string& exe, const std::vector<std::string>& args, const std::string& cwd,
               std::string& stdoutBytes, const std::string& stdinPath) {
  stdoutBytes.clear();
  SECURITY_ATTRIBUTES inherit = {sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE readEnd = nullptr;
  HANDLE writeEnd = nullptr;
  if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0)) return -1;
  SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
  HANDLE null = CreateFileA("NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                            &inherit, OPEN_EXISTING, 0, nullptr);
  HANDLE error = Inheritable(GetStdHandle(STD_ERROR_HANDLE));
  HANDLE input = stdinPath.empty() ? null
                                   : CreateFileA(stdinPath.c_str(), GENERIC_READ, FILE_SHARE_READ,
                                                 &inherit, OPEN_EXISTING, 0, nullptr);

  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = input;
  startup.hStdOutput = writeEnd;
  startup.hStdError = error != nullptr ? error : null;
  std::string commandLine = BuildCommandLine(exe, args);
  PROCESS_INFORMATION process = {};
  BOOL started = null != INVALID_HANDLE_VALUE && input != INVALID_HANDLE_VALUE &&
                 CreateProcessA(exe.c_str(), &commandLine[0], nullptr, nullptr, TRUE, 0, nullptr,
                                cwd.empty() ? nullptr : cwd.c_str(), &startup, &process);
  // The child holds its own copies now; the pipe ends when the last writer is gone.
  CloseIfOpen(writeEnd);
  CloseIfOpen(null);
  if (input != null) CloseIfOpen(input);
  CloseIfOpen(error);
  if (!started) {
    CloseHandle(readEnd);
    return -1;
  }
  CloseHandle(process.hThread);

  char buffer[4096];
  DWORD got = 0;
  while (ReadFile(readEnd, buffer, sizeof buffer, &got, nullptr) && got > 0) {
    stdoutBytes.append(buffer, got);
  }
  CloseHandle(readEnd);

  DWORD status = 0;
  bool ended = WaitForSingleObject(process.hProcess, INFINITE) == WAIT_OBJECT_0 &&
               GetExitCodeProcess(process.hProcess, &status);
  CloseHandle(process.hProcess);
  return ended ? static_cast<int>(status) : -1;
}

std::string NativePath(const std::string& path) {
  if (path.empty() || path[0] != '/') return path;
  std::string windows = "Z:" + path;
  for (char& c : windows) {
    if (c == '/') c = '\\';
  }
  return windows;
}

}  // namespace support

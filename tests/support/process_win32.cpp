// RunProcess on Windows: CreateProcessW with a quoted command line, standard input on a file or
// NUL and standard output (and standard error, when asked) on inheritable pipes that are read to
// their end before the wait.
#include <windows.h>

#include <thread>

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

std::wstring Wide(const std::string& text) {
  if (text.empty()) return std::wstring();
  const int length = static_cast<int>(text.size());
  const int needed = MultiByteToWideChar(CP_UTF8, 0, text.data(), length, nullptr, 0);
  std::wstring wide(static_cast<size_t>(needed > 0 ? needed : 0), L'\0');
  if (needed > 0) MultiByteToWideChar(CP_UTF8, 0, text.data(), length, &wide[0], needed);
  return wide;
}

// Everything readEnd gives until its last writer is gone.
void ReadAll(HANDLE readEnd, std::string& bytes) {
  char buffer[4096];
  DWORD got = 0;
  while (ReadFile(readEnd, buffer, sizeof buffer, &got, nullptr) && got > 0) {
    bytes.append(buffer, got);
  }
}

}  // namespace

int RunProcess(const std::string& exe, const std::vector<std::string>& args, const std::string& cwd,
               std::string& stdoutBytes, std::string* stderrBytes, const std::string& stdinPath) {
  stdoutBytes.clear();
  if (stderrBytes) stderrBytes->clear();
  SECURITY_ATTRIBUTES inherit = {sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE readEnd = nullptr;
  HANDLE writeEnd = nullptr;
  if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0)) return -1;
  SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
  HANDLE errorRead = nullptr;
  HANDLE error = nullptr;
  if (stderrBytes) {
    if (!CreatePipe(&errorRead, &error, &inherit, 0)) {
      CloseHandle(readEnd);
      CloseHandle(writeEnd);
      return -1;
    }
    SetHandleInformation(errorRead, HANDLE_FLAG_INHERIT, 0);
  } else {
    error = Inheritable(GetStdHandle(STD_ERROR_HANDLE));
  }
  HANDLE null = CreateFileA("NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                            &inherit, OPEN_EXISTING, 0, nullptr);
  HANDLE input = stdinPath.empty()
                     ? null
                     : CreateFileW(Wide(stdinPath).c_str(), GENERIC_READ, FILE_SHARE_READ, &inherit,
                                   OPEN_EXISTING, 0, nullptr);

  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = input;
  startup.hStdOutput = writeEnd;
  startup.hStdError = error != nullptr ? error : null;
  std::wstring commandLine = Wide(BuildCommandLine(exe, args));
  const std::wstring program = Wide(exe);
  const std::wstring directory = Wide(cwd);
  PROCESS_INFORMATION process = {};
  BOOL started =
      null != INVALID_HANDLE_VALUE && input != INVALID_HANDLE_VALUE &&
      CreateProcessW(program.c_str(), &commandLine[0], nullptr, nullptr, TRUE, 0, nullptr,
                     cwd.empty() ? nullptr : directory.c_str(), &startup, &process);
  // The child holds its own copies now; a pipe ends when its last writer is gone.
  CloseIfOpen(writeEnd);
  if (input != null) CloseIfOpen(input);
  CloseIfOpen(null);
  CloseIfOpen(error);
  if (!started) {
    CloseHandle(readEnd);
    CloseIfOpen(errorRead);
    return -1;
  }
  CloseHandle(process.hThread);

  // Both pipes at once: a child that fills one while the other is read must not stall.
  std::thread errorReader;
  if (stderrBytes)
    errorReader = std::thread([errorRead, stderrBytes] { ReadAll(errorRead, *stderrBytes); });
  ReadAll(readEnd, stdoutBytes);
  CloseHandle(readEnd);
  if (errorReader.joinable()) errorReader.join();
  CloseIfOpen(errorRead);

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

// RunProcess on POSIX: fork, then execv with standard input on a file and standard output (and
// standard error, when asked) on a pipe. A second, close-on-exec
// pipe carries the errno of a failed chdir or exec back, so that "could not start" is told
// apart from a program that ran and failed.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "tests/support/process.h"

namespace support {
namespace {

void CloseBoth(int fds[2]) {
  close(fds[0]);
  close(fds[1]);
}

// In the child between fork and exec only async-signal-safe calls are made.
// errWrite -1: standard error stays the caller's.
[[noreturn]] void RunChild(const char* exe, char* const* argv, const char* cwd, const char* input,
                           int outWrite, int errWrite, int errorWrite) {
  int in = open(input, O_RDONLY);
  if (in < 0 || dup2(in, 0) < 0 || dup2(outWrite, 1) < 0 ||
      (errWrite >= 0 && dup2(errWrite, 2) < 0) || (cwd && chdir(cwd) != 0)) {
    int error = errno;
    (void)!write(errorWrite, &error, sizeof error);
    _exit(127);
  }
  execv(exe, argv);
  int error = errno;
  (void)!write(errorWrite, &error, sizeof error);
  _exit(127);
}

// Everything fd gives until its last writer is gone; closes it.
void ReadAll(int fd, std::string& bytes) {
  char buffer[4096];
  for (;;) {
    ssize_t got = read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    bytes.append(buffer, size_t(got));
  }
  close(fd);
}

}  // namespace

int RunProcess(const std::string& exe, const std::vector<std::string>& args, const std::string& cwd,
               std::string& stdoutBytes, std::string* stderrBytes, const std::string& stdinPath) {
  stdoutBytes.clear();
  if (stderrBytes) stderrBytes->clear();
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(exe.c_str()));
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);

  int out[2];
  int err[2] = {-1, -1};
  int startError[2];
  if (pipe2(out, O_CLOEXEC) != 0) return -1;
  if (stderrBytes && pipe2(err, O_CLOEXEC) != 0) {
    CloseBoth(out);
    return -1;
  }
  if (pipe2(startError, O_CLOEXEC) != 0) {
    CloseBoth(out);
    if (stderrBytes) CloseBoth(err);
    return -1;
  }
  pid_t pid = fork();
  if (pid < 0) {
    CloseBoth(out);
    if (stderrBytes) CloseBoth(err);
    CloseBoth(startError);
    return -1;
  }
  if (pid == 0) {
    RunChild(exe.c_str(), argv.data(), cwd.empty() ? nullptr : cwd.c_str(),
             stdinPath.empty() ? "/dev/null" : stdinPath.c_str(), out[1], err[1], startError[1]);
  }
  close(out[1]);
  if (stderrBytes) close(err[1]);
  close(startError[1]);

  // Both pipes at once: a child that fills one while the other is read must not stall.
  std::thread errorReader;
  if (stderrBytes)
    errorReader = std::thread([&err, stderrBytes] { ReadAll(err[0], *stderrBytes); });
  ReadAll(out[0], stdoutBytes);
  if (errorReader.joinable()) errorReader.join();

  int childError = 0;
  ssize_t reported;
  do {
    reported = read(startError[0], &childError, sizeof childError);
  } while (reported < 0 && errno == EINTR);
  close(startError[0]);

  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  if (reported > 0) return -1;
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

std::string NativePath(const std::string& path) { return path; }

}  // namespace support

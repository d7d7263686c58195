// RunProcess on POSIX: fork, then execv with standard input on a file and standard output on a
// pipe. A second, close-on-exec
// pipe carries the errno of a failed chdir or exec back, so that "could not start" is told
// apart from a program that ran and failed.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "tests/support/process.h"

namespace support {
namespace {

void CloseBoth(int fds[2]) {
  close(fds[0]);
  close(fds[1]);
}

// In the child between fork and exec only async-signal-safe calls are made.
[[noreturn]] void RunChild(const char* exe, char* const* argv, const char* cwd, const char* input,
                           int outWrite, int errorWrite) {
  int in = open(input, O_RDONLY);
  if (in < 0 || dup2(in, 0) < 0 || dup2(outWrite, 1) < 0 || (cwd && chdir(cwd) != 0)) {
    int error = errno;
    (void)!write(errorWrite, &error, sizeof error);
    _exit(127);
  }
  execv(exe, argv);
  int error = errno;
  (void)!write(errorWrite, &error, sizeof error);
  _exit(127);
}

}  // namespace

int RunProcess(const std::string& exe, const std::vector<std::string>& args, const std::string& cwd,
               std::string& stdoutBytes, const std::string& stdinPath) {
  stdoutBytes.clear();
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(exe.c_str()));
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);

  int out[2];
  int startError[2];
  if (pipe2(out, O_CLOEXEC) != 0) return -1;
  if (pipe2(startError, O_CLOEXEC) != 0) {
    CloseBoth(out);
    return -1;
  }
  pid_t pid = fork();
  if (pid < 0) {
    CloseBoth(out);
    CloseBoth(startError);
    return -1;
  }
  if (pid == 0) {
    RunChild(exe.c_str(), argv.data(), cwd.empty() ? nullptr : cwd.c_str(),
             stdinPath.empty() ? "/dev/null" : stdinPath.c_str(), out[1], startError[1]);
  }
  close(out[1]);
  close(startError[1]);

  char buffer[4096];
  for (;;) {
    ssize_t got = read(out[0], buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    stdoutBytes.append(buffer, size_t(got));
  }
  close(out[0]);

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

// The reason of the real Env's last failed call, one per thread as errno and GetLastError are.
#include "platform/env_error.h"

namespace platform {
namespace {

thread_local SystemError lastEnvError;

}  // namespace

void NoteEnvError(SystemError error) { lastEnvError = error; }

SystemError LastEnvError() { return lastEnvError; }

}  // namespace platform

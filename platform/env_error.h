// Where the real Env keeps the reason of its calling thread's last failed call, for
// Env::LastError. Internal to the platform layer.
#pragma once

#include "platform/system_error.h"

namespace platform {

// Every Env call of the real platforms begins by forgetting the previous reason (None) and
// notes the system's reason where it fails.
void NoteEnvError(SystemError error);
SystemError LastEnvError();

}  // namespace platform

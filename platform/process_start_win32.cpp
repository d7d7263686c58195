// Preparing the process on Windows.
#include "platform/process_start.h"

namespace platform {

// Nothing to do for the standard streams: the store's files are Win32 handles from CreateFileW,
// never C runtime descriptors, so a standard stream that is missing at start cannot come to
// stand for a store; the runtime keeps it without a handle, and a missing standard handle is
// null, a value CreateFileW never returns.
void PrepareProcess() {}

}  // namespace platform

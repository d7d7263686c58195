// The POSIX system error: errno and strerror.
#include <cerrno>
#include <cstring>

#include "platform/system_error.h"

namespace platform {

std::string SystemError::Text() const {
  if (!Known()) return std::string();
  return std::strerror(static_cast<int>(code));
}

SystemError CurrentSystemError() { return SystemError{static_cast<uint32_t>(errno)}; }

}  // namespace platform

// Mapping a POSIX file into memory for reading. Internal to the platform layer.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/file.h"

namespace platform {

// The first size bytes of the open descriptor fd mapped read-only, or null when the system
// cannot map them. Nothing is read in until it is looked at or brought in (MappedBytes::BringIn).
std::unique_ptr<MappedBytes> MapDescriptorForReading(int fd, uint32_t size);

}  // namespace platform

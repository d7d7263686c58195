// A store file whose failed calls are recorded as the run's failure under the file's path, so
// that every failure of the open file is told however deep in the pager it was met.
#pragma once

#include <memory>
#include <string>

#include "platform/file.h"
#include "store/pager/failure.h"

// Wraps file; failure must outlive the result.
std::unique_ptr<platform::File> NoteFailuresOf(std::unique_ptr<platform::File> file,
                                               const std::string& path, Failure& failure);

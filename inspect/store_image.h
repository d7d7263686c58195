// A whole store file read into memory for read-only work (inspection, verification, dumps).
// The file is opened as a reader shares it, never created and never written; whatever it holds
// arrives byte for byte, so that a damaged file can be looked at as it is.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/env.h"

enum class ImageError {
  None,
  NotFound,    // nothing exists at the path
  Busy,        // a writer holds the file
  Unreadable,  // it exists but could not be opened or read in full (permission, directory, I/O)
};

// Reads every byte of the store file at path into bytes. False, with the reason in error and
// bytes empty, when the file cannot be had; a missing file stays missing.
bool ReadStoreImage(platform::Env& env, const std::string& path, std::vector<uint8_t>& bytes,
                    ImageError& error);

// The same for any file that is only to be read whole, such as a dump being loaded.
bool ReadWholeFile(platform::Env& env, const std::string& path, std::vector<uint8_t>& bytes,
                   ImageError& error);

// A short phrase for people: "does not exist", "is in use", ...
const char* ImageErrorText(ImageError error);

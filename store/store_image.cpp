// Whole-file reads through the Env with the reader's share mode: other readers may open the file
// at the same time, a writer is kept out while the bytes are read.
#include "store/store_image.h"

bool ReadWholeFile(platform::Env& env, const std::string& path, std::vector<uint8_t>& bytes,
                   ImageError& error) {
  bytes.clear();
  platform::OpenError openError = platform::OpenError::None;
  std::unique_ptr<platform::File> file =
      env.OpenExisting(path, platform::OpenMode::ReadOnly, openError);
  if (!file) {
    switch (openError) {
      case platform::OpenError::NotFound: error = ImageError::NotFound; break;
      case platform::OpenError::Busy: error = ImageError::Busy; break;
      default: error = ImageError::Unreadable; break;
    }
    return false;
  }
  uint32_t size = 0;
  if (!file->GetSize(size)) {
    error = ImageError::Unreadable;
    return false;
  }
  bytes.resize(size);
  if (size != 0 && !file->ReadAt(0, bytes.data(), size)) {
    bytes.clear();
    error = ImageError::Unreadable;
    return false;
  }
  error = ImageError::None;
  return true;
}

bool ReadStoreImage(platform::Env& env, const std::string& path, std::vector<uint8_t>& bytes,
                    ImageError& error) {
  return ReadWholeFile(env, path, bytes, error);
}

const char* ImageErrorText(ImageError error) {
  switch (error) {
    case ImageError::None: return "was read";
    case ImageError::NotFound: return "does not exist";
    case ImageError::Busy: return "is in use by a writer";
    case ImageError::Unreadable: return "cannot be read";
  }
  return "cannot be read";
}

// Whole-file reads through the Env with the reader's share mode: other readers may open the file
// at the same time, a writer is kept out while the bytes are read.
#include "inspect/store_image.h"

#include <algorithm>

#include "store/pager/rollback_journal.h"

namespace {

// Opens path for reading, shared with other readers; a writer is kept out while it is held.
std::unique_ptr<platform::File> OpenShared(platform::Env& env, const std::string& path,
                                           ImageError& error) {
  platform::OpenError openError = platform::OpenError::None;
  std::unique_ptr<platform::File> file =
      env.OpenExisting(path, platform::OpenMode::ReadOnly, openError);
  if (!file) {
    switch (openError) {
      case platform::OpenError::NotFound:
        error = ImageError::NotFound;
        break;
      case platform::OpenError::Busy:
      case platform::OpenError::HeldHere:
        error = ImageError::Busy;
        break;
      default:
        error = ImageError::Unreadable;
        break;
    }
  }
  return file;
}

bool ReadAll(platform::File& file, std::vector<uint8_t>& bytes, ImageError& error) {
  uint32_t size = 0;
  if (!file.GetSize(size)) {
    error = ImageError::Unreadable;
    return false;
  }
  bytes.resize(size);
  if (size != 0 && !file.ReadAt(0, bytes.data(), size)) {
    bytes.clear();
    error = ImageError::Unreadable;
    return false;
  }
  error = ImageError::None;
  return true;
}

}  // namespace

bool ReadWholeFile(platform::Env& env, const std::string& path, std::vector<uint8_t>& bytes,
                   ImageError& error) {
  bytes.clear();
  std::unique_ptr<platform::File> file = OpenShared(env, path, error);
  return file && ReadAll(*file, bytes, error);
}

bool ReadStoreImage(platform::Env& env, const std::string& path, std::vector<uint8_t>& bytes,
                    ImageError& error) {
  bytes.clear();
  std::unique_ptr<platform::File> store = OpenShared(env, path, error);
  if (!store || !ReadAll(*store, bytes, error)) return false;
  // While the store is held for reading no writer is at work, so a journal beside it was left
  // by a crash: the store reads as the next writer's open will roll it back to, without a byte
  // being written here.
  std::vector<uint8_t> journal;
  ImageError journalError = ImageError::None;
  const std::string journalPath = rollback_journal::PathFor(env.FinalPath(path, *store));
  if (!ReadWholeFile(env, journalPath, journal, journalError)) {
    if (journalError == ImageError::NotFound) return true;
    bytes.clear();
    error = ImageError::Unreadable;
    return false;
  }
  uint32_t originalSize = 0;
  std::vector<rollback_journal::SavedSpan> spans;
  if (!rollback_journal::Decode(journal, originalSize, spans)) return true;
  bytes.resize(originalSize, 0);
  for (const rollback_journal::SavedSpan& span : spans) {
    std::copy(span.bytes.begin(), span.bytes.end(), bytes.begin() + span.offset);
  }
  return true;
}

const char* ImageErrorText(ImageError error) {
  switch (error) {
    case ImageError::None:
      return "was read";
    case ImageError::NotFound:
      return "does not exist";
    case ImageError::Busy:
      return "is in use by a writer";
    case ImageError::Unreadable:
      return "cannot be read";
  }
  return "cannot be read";
}

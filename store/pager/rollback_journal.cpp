// Writing, applying and finding the rollback journal beside a store file.
#include "store/pager/rollback_journal.h"

#include <memory>

namespace rollback_journal {

std::string PathFor(const std::string& storePath) { return storePath + "-journal"; }

bool Publish(platform::Env& env, const std::string& journalPath, platform::File& store,
             uint32_t originalSize, const std::vector<Extent>& spans, platform::OpenError& error) {
  // Two passes over the saved bytes, a piece at a time: the first seals, the second writes.
  const SpanReader read = [&store, &spans](size_t k, uint32_t at, uint8_t* out, uint32_t n) {
    return store.ReadAt(spans[k].offset + at, out, n);
  };
  const uint64_t total = JournalBytes(read, originalSize, spans, 0).Size();
  uint64_t checksum = 0;
  if (total > 0xFFFFFFFFu || !JournalChecksum(read, originalSize, spans, checksum)) {
    error = platform::OpenError::Other;
    return false;
  }
  JournalBytes writing(read, originalSize, spans, checksum);
  return env.CreateNewFilled(journalPath, static_cast<uint32_t>(total),
                             [&writing](uint32_t, uint8_t* data, uint32_t n) {
                               return writing.Next(data, n);
                             },
                             error) != nullptr;
}

bool RollBack(platform::File& store, uint32_t originalSize, const std::vector<SavedSpan>& spans) {
  for (const SavedSpan& span : spans) {
    if (!span.bytes.empty() &&
        !store.WriteAt(span.offset, span.bytes.data(), static_cast<uint32_t>(span.bytes.size()))) {
      return false;
    }
  }
  return store.SetEnd(originalSize) && store.Flush();
}

namespace {

constexpr const char* UnreadableJournal = "cannot read the journal of an unfinished change";

// The journal's bytes. False when it exists but cannot be read.
bool ReadJournal(platform::Env& env, const std::string& path, bool& found,
                 std::vector<uint8_t>& bytes, Failure* failure) {
  platform::OpenError error = platform::OpenError::None;
  std::unique_ptr<platform::File> journal =
      env.OpenExisting(path, platform::OpenMode::ReadOnly, error);
  found = journal != nullptr || error != platform::OpenError::NotFound;
  if (!journal) {
    if (found) NoteFailure(failure, UnreadableJournal, path, env.LastError());
    return !found;
  }
  uint32_t size = 0;
  if (!journal->GetSize(size)) {
    NoteFailure(failure, UnreadableJournal, path, journal->LastError());
    return false;
  }
  bytes.resize(size);
  if (size == 0 || journal->ReadAt(0, bytes.data(), size)) return true;
  NoteFailure(failure, UnreadableJournal, path, journal->LastError());
  return false;
}

}  // namespace

Recovery Recover(platform::Env& env, const std::string& storePath, platform::File& store,
                 Failure* failure) {
  const std::string path = PathFor(storePath);
  bool found = false;
  std::vector<uint8_t> bytes;
  if (!ReadJournal(env, path, found, bytes, failure)) return Recovery::Failed;
  if (!found) return Recovery::Clean;
  uint32_t originalSize = 0;
  std::vector<SavedSpan> spans;
  // A journal that is not whole was never published complete, so the store is untouched.
  if (Decode(bytes, originalSize, spans) && !RollBack(store, originalSize, spans)) {
    NoteFailure(failure, "cannot roll back an unfinished change", storePath, store.LastError());
    return Recovery::Failed;
  }
  if (env.RemoveFile(path)) return Recovery::RolledBack;
  NoteFailure(failure, "cannot remove the journal of an unfinished change", path, env.LastError());
  return Recovery::Failed;
}

bool Exists(platform::Env& env, const std::string& storePath) {
  platform::OpenError error = platform::OpenError::None;
  std::unique_ptr<platform::File> journal =
      env.OpenExisting(PathFor(storePath), platform::OpenMode::ReadOnly, error);
  return journal != nullptr || error != platform::OpenError::NotFound;
}

}  // namespace rollback_journal

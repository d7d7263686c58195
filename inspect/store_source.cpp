// Opening and verifying a store for the read-only commands, and reading its records.
#include "inspect/store_source.h"

#include <algorithm>

#include "inspect/escape.h"
#include "inspect/store_file_verifier.h"
#include "inspect/store_image.h"
#include "service/service_entry.h"
#include "service/service_store_format.h"
#include "store/compaction/compaction_order.h"
#include "store/pager/cached_file.h"
#include "store/pager/rollback_journal.h"

namespace {

bool Refuse(Output& err, const std::string& path, ImageError error) {
  PrintError(err, path + ": " + ImageErrorText(error));
  return false;
}

ImageError ErrorOfOpen(platform::OpenError error) {
  switch (error) {
    case platform::OpenError::NotFound:
      return ImageError::NotFound;
    case platform::OpenError::Busy:
    case platform::OpenError::HeldHere:
      return ImageError::Busy;
    default:
      return ImageError::Unreadable;
  }
}

// While the store is held for reading no writer is at work, so a valid journal beside the file
// was left by a crash: the store reads as the next writer's open will roll it back to. The saved
// bytes are laid over it in view, a piece at a time, so that not a byte of the real file is
// written and the journal is never held whole.
// laidOver tells whether there was such a journal.
bool LayJournalOver(platform::Env& env, const std::string& journalPath, const std::string& path,
                    platform::OverlayEnv& view, bool& laidOver, ImageError& error) {
  laidOver = false;
  platform::OpenError openError = platform::OpenError::None;
  std::unique_ptr<platform::File> journal =
      env.OpenExisting(journalPath, platform::OpenMode::ReadOnly, openError);
  if (!journal) {
    if (openError == platform::OpenError::NotFound) return true;
    error = ImageError::Unreadable;
    return false;
  }
  std::unique_ptr<platform::File> store =
      view.OpenExisting(path, platform::OpenMode::ReadWrite, openError);
  const rollback_journal::Recovery recovery =
      store ? rollback_journal::RollBackFrom(*journal, *store) : rollback_journal::Recovery::Failed;
  if (recovery == rollback_journal::Recovery::Failed) {
    error = ImageError::Unreadable;
    return false;
  }
  laidOver = recovery == rollback_journal::Recovery::RolledBack;
  return true;
}

}  // namespace

void PrintError(Output& err, const std::string& message) {
  err.Write("tarvenix-inspect: " + message + "\n");
}

bool ReadStoreSource(platform::Env& env, const std::string& path, StoreSource& source,
                     Output& err) {
  source.path = path;
  platform::OpenError openError = platform::OpenError::None;
  std::unique_ptr<platform::File> real =
      env.OpenExisting(path, platform::OpenMode::ReadOnly, openError);
  if (!real) return Refuse(err, path, ErrorOfOpen(openError));
  // The journal lies beside the file the name leads to.
  const std::string journalPath = rollback_journal::PathFor(env.FinalPath(path, *real));
  if (!source.view.Attach(path, std::move(real))) return Refuse(err, path, ImageError::Unreadable);
  ImageError error = ImageError::None;
  bool laidOver = false;
  if (!LayJournalOver(env, journalPath, path, source.view, laidOver, error)) {
    return Refuse(err, path, error);
  }
  std::unique_ptr<platform::File> viewed =
      source.view.OpenExisting(path, platform::OpenMode::ReadOnly, openError);
  // Read as the tool reads a store: through the file's mapping, or through a few windows where
  // there is none (a journal laid over it), never a call for every record.
  if (viewed) source.file = CachedFile::Wrap(std::move(viewed), true);
  if (!source.file || !source.file->GetSize(source.size) ||
      !VerifyStoreFile(*source.file, source.size, 0, service_store::Signature, source.report)) {
    return Refuse(err, path, ImageError::Unreadable);
  }
  // What is shown is not what the file holds: that is said, once, before anything else of it.
  if (laidOver) {
    PrintError(err, "warning: " + path + ": a change to it was cut short; shown as the next " +
                        "tarvenix run will put it back from " + journalPath);
  }
  return true;
}

std::vector<IndexEntry> InCompactionOrder(const StoreSource& source) {
  std::vector<IndexEntry> entries = source.report.recordEntries;
  std::stable_sort(entries.begin(), entries.end(), compaction_order::ComesBefore);
  return entries;
}

bool ReadRecord(StoreSource& source, const IndexEntry& entry, std::vector<uint8_t>& bytes,
                Output& err) {
  bytes.clear();
  if (static_cast<uint64_t>(entry.offset) + entry.length > source.size) return true;
  bytes.resize(entry.length);
  if (entry.length > 0 && !source.file->ReadAt(entry.offset, bytes.data(), entry.length)) {
    bytes.clear();
    return Refuse(err, source.path, ImageError::Unreadable);
  }
  return true;
}

bool ReadEntryBytes(StoreSource& source, const IndexEntry& entry, std::vector<uint8_t>& bytes,
                    Output& err) {
  bytes.clear();
  const bool insideFile = static_cast<uint64_t>(entry.offset) + entry.length <= source.size;
  // Only a record inside the file and of an entry's length has fields to read.
  return !insideFile || entry.length != service_entry::Size ||
         ReadRecord(source, entry, bytes, err);
}

bool ViewSourceRecord(StoreSource& source, const IndexEntry& entry, ServiceView& view,
                      Output& err) {
  const bool insideFile = static_cast<uint64_t>(entry.offset) + entry.length <= source.size;
  std::vector<uint8_t> bytes;
  if (!ReadEntryBytes(source, entry, bytes, err)) return false;
  view = ViewRecordBytes(entry, insideFile, bytes.data());
  return true;
}

bool RequireIndex(const StoreSource& source, Output& err) {
  if (source.report.headerReadable) return true;
  std::string why = "its header cannot be used";
  if (!source.report.problems.empty()) why = source.report.problems.front().message;
  PrintError(err, source.path + ": not a TARVENIX store (" + why + ")");
  return false;
}

void WarnIfDamaged(const StoreSource& source, Output& err) {
  const size_t count = source.report.problems.size();
  if (count == 0) return;
  PrintError(err, "warning: " + source.path + " has " + Counted(count, "problem") +
                      "; tarvenix-inspect check lists them");
}

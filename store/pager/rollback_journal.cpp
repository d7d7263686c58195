// Writing, applying and finding the rollback journal beside a store file.
#include "store/pager/rollback_journal.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "store/pager/joined_writes.h"

namespace rollback_journal {
namespace {

// The spans' bytes as store holds them now, read a stretch at a time: spans that lie less than
// a page apart go in one read, joined as the commit joins its writes. A commit that
// changes every block of a chain saves thousands of spans a few hundred bytes apart, and a read
// of each costs more than the bytes between them.
class SpanReads {
 public:
  SpanReads(platform::File& file, const std::vector<Extent>& extents)
      : store(file), spans(extents) {}

  // Reads through this object, which must outlive the reader.
  SpanReader Reader() {
    return [this](size_t k, uint32_t at, uint8_t* out, uint32_t n) { return Read(k, at, out, n); };
  }

  bool Read(size_t k, uint32_t at, uint8_t* out, uint32_t n) {
    const uint64_t begin = uint64_t{spans[k].offset} + at;
    if (begin >= stretchAt && begin + n <= stretchAt + stretch.size()) {
      std::memcpy(out, stretch.data() + (begin - stretchAt), n);
      return true;
    }
    if (n >= MaxJoined) return store.ReadAt(static_cast<uint32_t>(begin), out, n);
    uint64_t end = std::max<uint64_t>(
        begin + n,
        std::min<uint64_t>(uint64_t{spans[k].offset} + spans[k].length, begin + MaxJoined));
    for (size_t j = k + 1; j < spans.size(); ++j) {
      const uint64_t from = spans[j].offset;
      const uint64_t to = std::max<uint64_t>(end, from + spans[j].length);
      if (from < begin || from > end + MaxGap || to - begin > MaxJoined) break;
      end = to;
    }
    stretch.resize(static_cast<size_t>(end - begin));
    stretchAt = begin;
    if (!store.ReadAt(static_cast<uint32_t>(begin), stretch.data(),
                      static_cast<uint32_t>(end - begin))) {
      stretch.clear();
      return false;
    }
    std::memcpy(out, stretch.data(), n);
    return true;
  }

 private:
  platform::File& store;
  const std::vector<Extent>& spans;
  std::vector<uint8_t> stretch;  // the file's bytes from stretchAt on
  uint64_t stretchAt = 0;
};

}  // namespace

std::string PathFor(const std::string& storePath) { return storePath + "-journal"; }

std::unique_ptr<platform::File> Publish(platform::Env& env, const std::string& journalPath,
                                        platform::File& store, uint32_t originalSize,
                                        const std::vector<Extent>& spans,
                                        platform::OpenError& error, Published* published) {
  // Two passes over the saved bytes, a piece at a time: the first seals, the second writes.
  SpanReads reads(store, spans);
  const SpanReader read = reads.Reader();
  const uint64_t total = JournalBytes(read, originalSize, spans, 0).Size();
  uint64_t checksum = 0;
  if (total > 0xFFFFFFFFu || !JournalChecksum(read, originalSize, spans, checksum)) {
    error = platform::OpenError::Other;
    return nullptr;
  }
  JournalBytes writing(read, originalSize, spans, checksum);
  if (published) {
    std::memcpy(published->header, writing.Header(), JournalHeaderSize);
    published->size = static_cast<uint32_t>(total);
  }
  return env.CreateNewFilled(
      journalPath, static_cast<uint32_t>(total),
      [&writing](uint32_t, uint8_t* data, uint32_t n) { return writing.Next(data, n); }, error);
}

bool Append(platform::File& journal, platform::File& store, const std::vector<Extent>& spans,
            uint32_t& end, uint64_t& seal) {
  // One pass over the saved bytes: the part is sealed as it is written, the seal last. Until the
  // flush the part may be torn anyway, and a torn part is passed over.
  SpanReads reads(store, spans);
  const SpanReader read = reads.Reader();
  JournalBytes part(read, spans, 0);
  const uint64_t total = part.Size();
  if (end + total > 0xFFFFFFFFu) return false;
  uint64_t checksum = 0;
  const auto write = [&journal, end](uint32_t at, const uint8_t* data, uint32_t n) {
    return journal.WriteAt(end + at, data, n);
  };
  if (!WriteSealedPart(part, false, seal, write, checksum) || !journal.Flush()) return false;
  end = static_cast<uint32_t>(end + total);
  seal = checksum;
  return true;
}

bool Retire(platform::File& journal) {
  uint8_t header[JournalHeaderSize];
  RetiredHeader(header);
  return journal.WriteAt(0, header, JournalHeaderSize) && journal.Flush();
}

Recovery RollBackFrom(platform::File& journal, platform::File& store) {
  uint32_t size = 0;
  if (!journal.GetSize(size)) return Recovery::Failed;
  const JournalReader read = [&journal](uint32_t offset, uint8_t* out, uint32_t n) {
    return journal.ReadAt(offset, out, n);
  };
  // The saved bytes go back a piece at a time, so that a journal of most of a large store, or of
  // millions of spans, costs no more memory than a small one.
  std::vector<uint8_t> piece;
  const auto restore = [&](const SpanPlace& span) {
    for (uint32_t done = 0; done < span.length;) {
      const uint32_t n = std::min<uint32_t>(span.length - done, 64u << 10);
      piece.resize(n);
      if (!journal.ReadAt(span.at + done, piece.data(), n) ||
          !store.WriteAt(span.offset + done, piece.data(), n)) {
        return false;
      }
      done += n;
    }
    return true;
  };
  uint32_t originalSize = 0;
  switch (CheckJournal(read, size, originalSize, restore)) {
    case JournalCheck::NotAJournal:
      return Recovery::Clean;
    case JournalCheck::Unreadable:
      return Recovery::Failed;
    case JournalCheck::Valid:
      break;
  }
  return store.SetEnd(originalSize) && store.Flush() ? Recovery::RolledBack : Recovery::Failed;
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

bool RemoveJournal(platform::Env& env, const std::string& journalPath, bool durable,
                   const WaitAgain& waitAgain, bool& held, platform::SystemError& reason) {
  held = false;
  for (;;) {
    if (durable ? env.RemoveFile(journalPath) : env.DiscardFile(journalPath)) return true;
    reason = env.LastError();
    // A removal that failed says nothing of why; an open tells a holder from anything else.
    platform::OpenError error = platform::OpenError::None;
    std::unique_ptr<platform::File> probe =
        env.OpenExisting(journalPath, platform::OpenMode::ReadWrite, error);
    if (!probe && error == platform::OpenError::NotFound) return true;
    if (probe || error != platform::OpenError::Busy) return false;
    if (!waitAgain || !waitAgain()) {
      held = true;
      return false;
    }
  }
}

Recovery Recover(platform::Env& env, const std::string& storePath, platform::File& store,
                 Failure* failure, const WaitAgain& waitAgain) {
  const std::string path = PathFor(storePath);
  platform::OpenError error = platform::OpenError::None;
  std::unique_ptr<platform::File> journal;
  for (;;) {
    journal = env.OpenExisting(path, platform::OpenMode::ReadWrite, error);
    if (journal || error != platform::OpenError::Busy || !waitAgain || !waitAgain()) break;
  }
  if (!journal) {
    if (error == platform::OpenError::NotFound) return Recovery::Clean;
    const char* what = "cannot open the journal";
    if (error == platform::OpenError::Busy) {
      what = HeldJournalText;
    } else if (error == platform::OpenError::HeldHere) {
      what = "the journal is open already in this same run";
    }
    NoteFailure(failure, what, path, env.LastError());
    return Recovery::Failed;
  }
  const Recovery recovery = RollBackFrom(*journal, store);
  if (recovery == Recovery::Failed) {
    if (journal->LastError().Known()) {
      NoteFailure(failure, "cannot read the journal of an unfinished change", path,
                  journal->LastError());
    } else {
      NoteFailure(failure, "cannot roll back an unfinished change", storePath, store.LastError());
    }
    return Recovery::Failed;
  }
  // Retired before it goes: a removal that does not reach the disk must not bring back a journal
  // that would be obeyed again after later changes. One that was no journal needs no retiring.
  if (recovery == Recovery::RolledBack && !Retire(*journal)) {
    NoteFailure(failure, "cannot retire the journal of an unfinished change", path,
                journal->LastError());
    return Recovery::Failed;
  }
  journal.reset();
  bool held = false;
  platform::SystemError reason;
  if (!RemoveJournal(env, path, true, waitAgain, held, reason)) {
    const char* what = recovery == Recovery::RolledBack
                           ? "cannot remove the journal of an unfinished change"
                           : "cannot remove the journal";
    NoteFailure(failure, held ? HeldJournalText : what, path, reason);
    return Recovery::Failed;
  }
  return recovery == Recovery::Clean ? Recovery::RolledBack : recovery;
}

bool Exists(platform::Env& env, const std::string& storePath) {
  platform::OpenError error = platform::OpenError::None;
  std::unique_ptr<platform::File> journal =
      env.OpenExisting(PathFor(storePath), platform::OpenMode::ReadOnly, error);
  return journal != nullptr || error != platform::OpenError::NotFound;
}

}  // namespace rollback_journal

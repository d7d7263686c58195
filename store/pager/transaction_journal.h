// The rollback journal of the running transaction, as the pager keeps it open: published at the
// first save of original bytes, grown by a part at every later one (rollback_journal.h), held
// until the commit retires it or the store is put back from it. A transaction whose pending
// pages outgrow their limit writes them to the store before its commit; the journal must then
// hold the original bytes of every page written, and SavedPages knows which those are, so that
// no byte is saved twice (the second time it would no longer be the original).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/env.h"
#include "platform/file.h"
#include "store/format/journal_format.h"
#include "store/pager/pending_writes.h"
#include "store/pager/rollback_journal.h"

class TransactionJournal {
 public:
  bool Published() const { return file != nullptr; }

  // Saves the bytes of store at extents (as store holds them now: none of them saved before).
  // The first save publishes the journal at path (rollback_journal::Publish: whole and flushed
  // before it has its name) with the store's originalSize, even of no extents; each later one
  // appends a part and flushes it. False when the store cannot be read or the journal written:
  // a journal published before then holds every part saved whole before, and what of the failed
  // part reached it is passed over by every check.
  bool Save(platform::Env& env, const std::string& path, platform::File& store,
            uint32_t originalSize, const std::vector<rollback_journal::Extent>& extents);
  // Why the last Save failed: the create's reason for a publish, the journal's for a part.
  platform::SystemError LastError() const { return lastError; }

  // The published journal and its first JournalHeaderSize bytes as published.
  platform::File& File() { return *file; }
  const uint8_t* Header() const { return published.header; }

  // Lets the journal go (the file stays as it is on disk).
  void Close() { file.reset(); }

 private:
  std::unique_ptr<platform::File> file;
  rollback_journal::Published published;  // its first header, and its size as it grows
  uint64_t seal = 0;                      // the checksum of its last part
  platform::SystemError lastError;
};

// Which pages of the store (PendingWrites::PageSize bytes each) have their original bytes in the
// running transaction's journal.
class SavedPages {
 public:
  using Span = PendingWrites::Span;

  // The parts of spans on pages not saved yet, widened to those whole pages (as far as
  // originalSize): what is saved before the pending pages are written early. They count as
  // saved from now on: a later write there finds the transaction's bytes in the file.
  std::vector<rollback_journal::Extent> Widen(const std::vector<Span>& spans,
                                              uint32_t originalSize);
  // The parts of spans on pages not saved yet, as they are: what the commit still saves.
  std::vector<rollback_journal::Extent> Unsaved(const std::vector<Span>& spans) const;

  void Clear() { saved.clear(); }

 private:
  bool IsSaved(uint64_t page) const { return page < saved.size() && saved[page]; }

  std::vector<bool> saved;  // by page number
};

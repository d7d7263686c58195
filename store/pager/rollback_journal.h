// The rollback journal: a file beside the store ("<store>-journal") that holds, for one
// transaction, the store's size and the original bytes of every part the transaction is about
// to overwrite. It is a valid journal exactly while a commit may have left the store
// half-changed: it is published whole before the store is touched, and retired (its header
// overwritten and flushed through the handle the commit holds) once the store is flushed; the
// retired file is then removed, and a retired one left behind is removed by the next open. An
// opener that finds a valid one puts the original bytes back, so that a crash at any moment
// leaves the store as it was before the transaction or as the transaction left it. The journal's
// bytes are laid out in store/format/journal_format.h; doc/crash-safety.md has the order of writes.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/env.h"
#include "platform/file.h"
#include "store/format/journal_format.h"
#include "store/pager/failure.h"

namespace rollback_journal {

// The journal's name for a store at storePath.
std::string PathFor(const std::string& storePath);

// What Publish tells of the journal it published: its first JournalHeaderSize bytes (for a
// retiring that fails to be undone, and the seal a later part follows) and its size.
struct Published {
  uint8_t header[JournalHeaderSize] = {};
  uint32_t size = 0;
};

// Publishes the journal of the spans of store (their bytes as store holds them now) at
// journalPath, as Env::CreateNew does: whole and flushed, or not at all. The journal is made and
// written a piece at a time, never held whole (it may hold most of a large store). Its bytes are
// those Encode gives. Returns the journal held open for reading and writing, for the commit to
// roll back from, retire or grow, and fills published when given; null when the store cannot be
// read or the create fails (error says why).
std::unique_ptr<platform::File> Publish(platform::Env& env, const std::string& journalPath,
                                        platform::File& store, uint32_t originalSize,
                                        const std::vector<Extent>& spans,
                                        platform::OpenError& error, Published* published = nullptr);

// Appends a later part that saves the spans of store (their bytes as store holds them now) to
// journal, which is end bytes long and whose last part is sealed with seal, a piece at a time,
// and flushes it; end and seal then describe the longer journal. False when the store cannot be
// read or the journal written or flushed: the part may then be torn, which every check of the
// journal passes over.
bool Append(platform::File& journal, platform::File& store, const std::vector<Extent>& spans,
            uint32_t& end, uint64_t& seal);

// Puts the saved bytes back into store, restores its size and flushes it.
bool RollBack(platform::File& store, uint32_t originalSize, const std::vector<SavedSpan>& spans);

// Retires the journal: its header is overwritten so that no opener obeys it, and flushed. Once
// this returns true the transaction it guarded has taken effect for good.
bool Retire(platform::File& journal);

enum class Recovery {
  Clean,       // no journal: the store is as its last transaction left it
  RolledBack,  // a journal was found and the store is back as it was before that transaction
  Failed,      // a journal is there but could not be applied or removed: do not use the store
};

// Rolls store back from the journal held as journal when that is a valid journal, a bounded piece
// at a time whatever its size, and flushes the store. Clean when it is no valid journal (the
// store was never touched under it).
Recovery RollBackFrom(platform::File& journal, platform::File& store);

// Asked while another program (a virus scanner, an indexer) holds the journal: true to try
// again after a pause, false when the run's wait for held files is over. Empty: no waiting.
using WaitAgain = std::function<bool()>;

// Looks for the journal of the store at storePath, held open for writing as store, and, if
// one is there, rolls the store back when it is valid, retires it and removes it. While another
// program holds the journal, it waits as waitAgain allows. When that fails, failure (if given)
// is told why, unless it holds an earlier failure; a journal that could not be opened is not
// called the journal of an unfinished change, since what it holds is not known.
Recovery Recover(platform::Env& env, const std::string& storePath, platform::File& store,
                 Failure* failure = nullptr, const WaitAgain& waitAgain = {});

// Removes the journal at journalPath (durably, or as Env::DiscardFile when not durable), waiting
// as waitAgain allows while another program holds it. False when it is still there, with the
// system's reason of the last removal in reason; held then tells whether another program held
// it to the end of the wait.
bool RemoveJournal(platform::Env& env, const std::string& journalPath, bool durable,
                   const WaitAgain& waitAgain, bool& held, platform::SystemError& reason);

// The failure text for a journal that another program held to the end of the run's wait.
constexpr const char* HeldJournalText = "the journal is held by another program for 5 seconds";

// Whether a journal exists beside the store at storePath (false too when that cannot be told
// for certain, for the caller to find out when it holds the store for writing).
bool Exists(platform::Env& env, const std::string& storePath);

}  // namespace rollback_journal

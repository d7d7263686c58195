// The one way the read-only commands get at a store: the file opened as a reader shares it and
// verified, read through its mapping as the tool reads it, with a journal that a crash left
// beside it laid back over it in memory (then read through windows). Only the header, the chain
// and the records asked for are ever read, so the commands' memory follows the index, not the
// size of the file. Messages for a file that cannot
// be had are made here, so that every command words them alike.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "inspect/output.h"
#include "inspect/service_view.h"
#include "platform/env.h"
#include "platform/overlay_env.h"
#include "store/format/store_verifier.h"

struct StoreSource {
  std::string path;
  // The store as the next writer's open will find it, the real file below; path names it here.
  platform::OverlayEnv view;
  std::unique_ptr<platform::File> file;  // a reader's handle on path in view, mapped or windowed
  uint32_t size = 0;
  StoreReport report;
};

// Writes "tarvenix-inspect: message" and a line end to err.
void PrintError(Output& err, const std::string& message);

// Opens and verifies the store at path. False, after one line on err, when the file is missing,
// in use by a writer or cannot be read. A journal of a change cut short, laid back over the
// store, is told in one warning line on err.
bool ReadStoreSource(platform::Env& env, const std::string& path, StoreSource& source, Output& err);

// The store's records in the order the compaction at every writer's open leaves them (by id; of a
// repeated id the copy that comes first), which is the order MERGE looks them up in.
std::vector<IndexEntry> InCompactionOrder(const StoreSource& source);

// The bytes of one record; a record that reaches past the end of the file reads as none. False,
// after one line on err, when the file cannot be read.
bool ReadRecord(StoreSource& source, const IndexEntry& entry, std::vector<uint8_t>& bytes,
                Output& err);
// The bytes that reading the record as a service entry takes: the record's own where it lies in
// the file and is an entry long, else none. False as ReadRecord is.
bool ReadEntryBytes(StoreSource& source, const IndexEntry& entry, std::vector<uint8_t>& bytes,
                    Output& err);
// The record read as a service entry; false as ReadRecord is.
bool ViewSourceRecord(StoreSource& source, const IndexEntry& entry, ServiceView& view, Output& err);

// For commands that need the index: false, after one line on err naming the first problem, when
// the header or the first block cannot be used (the file is refused as a store).
bool RequireIndex(const StoreSource& source, Output& err);

// One warning line on err when the store has problems; its records are still worked on as far
// as the chain could be followed.
void WarnIfDamaged(const StoreSource& source, Output& err);

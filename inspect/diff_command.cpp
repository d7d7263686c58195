// diff: the service entries of two stores matched by connection name, as MERGE matches them:
// the first record of a name counts, in the order the compaction at a writer's open leaves the
// records (ascending id), which is the order MERGE finds them in. Entries only in A, only in B,
// and changed ones with the fields that differ.
#include <algorithm>
#include <map>

#include "inspect/commands.h"
#include "inspect/entry_changes.h"
#include "inspect/escape.h"
#include "inspect/exit_status.h"
#include "inspect/service_view.h"
#include "inspect/store_source.h"
#include "service/service_entry.h"
#include "service/service_merge.h"

namespace {

struct NamedRecord {
  RecordId id;
  RecordBytes bytes;
};

// The records of a store that have a name, the first of each name, in the order the compaction
// leaves them. Records that cannot be compared are counted and reported on err.
struct NamedRecords {
  std::vector<std::string> names;  // ascending id
  std::map<std::string, NamedRecord> byName;
};

// False, after one line on err, when a record cannot be read.
bool FirstOfEachName(StoreSource& source, NamedRecords& records, Output& err) {
  // Every run of tarvenix compacts the store when it opens it (MERGE's store too) before it
  // looks for a name, so the chain order of the file is not the order a name is looked up in.
  const std::vector<IndexEntry> entries = InCompactionOrder(source);
  uint64_t nameless = 0;
  uint64_t repeated = 0;
  for (const IndexEntry& entry : entries) {
    const bool insideFile = static_cast<uint64_t>(entry.offset) + entry.length <= source.size;
    RecordBytes bytes;
    if (insideFile && !ReadRecord(source, entry, bytes, err)) return false;
    const uint8_t* name;
    size_t length;
    if (!insideFile || !StoredConnName(bytes.data(), bytes.size(), name, length)) {
      ++nameless;
      continue;
    }
    std::string key(reinterpret_cast<const char*>(name), length);
    if (!records.byName.emplace(key, NamedRecord{entry.id, std::move(bytes)}).second) {
      ++repeated;
      continue;
    }
    records.names.push_back(std::move(key));
  }
  if (nameless) {
    PrintError(err, "warning: " + source.path + ": " + Counted(nameless, "record") +
                        " without a connection name left out");
  }
  if (repeated) {
    PrintError(err, "warning: " + source.path + ": " + Counted(repeated, "record") +
                        " repeating an earlier record's name left out");
  }
  return true;
}

bool ReadStore(platform::Env& env, const std::string& path, StoreSource& source, Output& err) {
  if (!ReadStoreSource(env, path, source, err) || !RequireIndex(source, err)) return false;
  WarnIfDamaged(source, err);
  return true;
}

}  // namespace

int RunDiff(platform::Env& env, const std::string& pathA, const std::string& pathB,
            ListFormat format, Output& out, Output& err) {
  StoreSource a;
  StoreSource b;
  if (!ReadStore(env, pathA, a, err) || !ReadStore(env, pathB, b, err)) {
    return exit_status::FileUnusable;
  }
  NamedRecords inA;
  NamedRecords inB;
  if (!FirstOfEachName(a, inA, err) || !FirstOfEachName(b, inB, err)) {
    return exit_status::FileUnusable;
  }

  std::vector<EntryChange> changes;
  for (const std::string& name : inA.names) {
    const NamedRecord& recordA = inA.byName.at(name);
    const auto found = inB.byName.find(name);
    if (found == inB.byName.end()) {
      changes.push_back({"only-in-A", name, {Hex32(recordA.id), ""}, {}});
      continue;
    }
    std::vector<FieldChange> fields = CompareRecords(recordA.bytes, found->second.bytes);
    if (!fields.empty()) {
      changes.push_back(
          {"changed", name, {Hex32(recordA.id), Hex32(found->second.id)}, std::move(fields)});
    }
  }
  for (const std::string& name : inB.names) {
    if (inA.byName.count(name) == 0) {
      changes.push_back({"only-in-B", name, {"", Hex32(inB.byName.at(name).id)}, {}});
    }
  }
  const ChangeColumns columns{{"IdA", "IdB"}, "", "A", "B", "(no differences)"};
  WriteChanges(changes, columns, format, out);
  return changes.empty() ? exit_status::Ok : exit_status::ProblemsFound;
}

// diff: the service entries of two stores matched by connection name, as MERGE matches them:
// the first record of a name counts, in the order the compaction at a writer's open leaves the
// records (ascending id), which is the order MERGE finds them in. Entries only in A, only in B,
// and changed ones with the fields that differ.
#include <algorithm>
#include <string>
#include <vector>

#include "inspect/commands.h"
#include "inspect/entry_changes.h"
#include "inspect/escape.h"
#include "inspect/exit_status.h"
#include "inspect/service_view.h"
#include "inspect/store_source.h"
#include "service/service_entry.h"
#include "service/service_merge.h"

namespace {

// A record of a store that has a name: the name and where the record lies. Its bytes are read
// again, from the store's mapping, when it is compared, so that a diff of two large stores holds
// their names, not their records.
struct NamedRecord {
  std::string name;
  IndexEntry entry;
};

// The records of a store that have a name, the first of each name, in the order the compaction
// leaves them, and their places in that order sorted by name, for the lookups. Records that
// cannot be compared are counted and reported on err.
struct NamedRecords {
  std::vector<NamedRecord> inOrder;  // ascending id
  std::vector<uint32_t> byName;      // indexes of inOrder, ascending by name

  const NamedRecord* Find(const std::string& name) const {
    const auto at = std::lower_bound(
        byName.begin(), byName.end(), name,
        [this](uint32_t k, const std::string& wanted) { return inOrder[k].name < wanted; });
    return at != byName.end() && inOrder[*at].name == name ? &inOrder[*at] : nullptr;
  }
};

// False, after one line on err, when a record cannot be read.
bool FirstOfEachName(StoreSource& source, NamedRecords& records, Output& err) {
  // Every run of tarvenix compacts the store when it opens it (MERGE's store too) before it
  // looks for a name, so the chain order of the file is not the order a name is looked up in.
  const std::vector<IndexEntry> entries = InCompactionOrder(source);
  uint64_t nameless = 0;
  std::vector<NamedRecord> named;
  named.reserve(entries.size());
  RecordBytes bytes;
  for (const IndexEntry& entry : entries) {
    const bool insideFile = static_cast<uint64_t>(entry.offset) + entry.length <= source.size;
    if (insideFile && !ReadRecord(source, entry, bytes, err)) return false;
    const uint8_t* name;
    size_t length;
    if (!insideFile || !StoredConnName(bytes.data(), bytes.size(), name, length)) {
      ++nameless;
      continue;
    }
    named.push_back({std::string(reinterpret_cast<const char*>(name), length), entry});
  }
  // Of the records of one name the first in that order counts, as MERGE finds it.
  std::vector<uint32_t> sorted(named.size());
  for (uint32_t k = 0; k < sorted.size(); ++k) sorted[k] = k;
  std::stable_sort(sorted.begin(), sorted.end(),
                   [&named](uint32_t x, uint32_t y) { return named[x].name < named[y].name; });
  std::vector<uint8_t> first(named.size(), 0);
  uint64_t repeated = 0;
  for (size_t k = 0; k < sorted.size(); ++k) {
    if (k > 0 && named[sorted[k]].name == named[sorted[k - 1]].name) {
      ++repeated;
    } else {
      first[sorted[k]] = 1;
    }
  }
  std::vector<uint32_t> kept(named.size());
  records.inOrder.reserve(named.size() - repeated);
  for (size_t k = 0; k < named.size(); ++k) {
    if (!first[k]) continue;
    kept[k] = static_cast<uint32_t>(records.inOrder.size());
    records.inOrder.push_back(std::move(named[k]));
  }
  records.byName.reserve(records.inOrder.size());
  for (uint32_t k : sorted) {
    if (first[k]) records.byName.push_back(kept[k]);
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
  RecordBytes bytesA;
  RecordBytes bytesB;
  for (const NamedRecord& recordA : inA.inOrder) {
    const NamedRecord* recordB = inB.Find(recordA.name);
    if (!recordB) {
      changes.push_back({"only-in-A", recordA.name, {Hex32(recordA.entry.id), ""}, {}});
      continue;
    }
    if (!ReadRecord(a, recordA.entry, bytesA, err) || !ReadRecord(b, recordB->entry, bytesB, err)) {
      return exit_status::FileUnusable;
    }
    std::vector<FieldChange> fields = CompareRecords(bytesA, bytesB);
    if (!fields.empty()) {
      changes.push_back({"changed",
                         recordA.name,
                         {Hex32(recordA.entry.id), Hex32(recordB->entry.id)},
                         std::move(fields)});
    }
  }
  for (const NamedRecord& recordB : inB.inOrder) {
    if (!inA.Find(recordB.name)) {
      changes.push_back({"only-in-B", recordB.name, {"", Hex32(recordB.entry.id)}, {}});
    }
  }
  const ChangeColumns columns{{"IdA", "IdB"}, "", "A", "B", "(no differences)"};
  WriteChanges(changes, columns, format, out);
  return changes.empty() ? exit_status::Ok : exit_status::ProblemsFound;
}

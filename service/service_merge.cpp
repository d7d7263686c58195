// The merge of one service store into another, and the paths of its two argument forms.
#include "service/service_merge.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/path.h"
#include "service/name_map.h"
#include "service/service_entry.h"

namespace {

// Copies every source record into main, inside main's open transaction. False when either
// store could not be read through or a record could not be stored.
bool MergeRecords(RecordStore& main, RecordStore& source,
                  const std::function<void(const MergeStep&)>& onStep) {
  // The main store is read once, before the first source record, into the ids of its names,
  // the first in chain order winning: a record that this merge adds is never matched by a later
  // source record, and a replaced record keeps its name, so the map stays true throughout.
  NameMap mainByName;
  const int readMain = main.ForEachRecordInFileOrder(
      [&](uint64_t place, RecordId id, const uint8_t* data, uint32_t length) {
        const uint8_t* name;
        size_t nameLength;
        if (StoredConnName(data, length, name, nameLength)) {
          mainByName.Insert(place, name, nameLength, id);
        }
        return true;
      });
  if (!readMain || !main.IsOpen()) return false;
  mainByName.Seal();

  // Whether the main record of id holds name: its bytes up to the name field's end, the NUL
  // that ends the name included, are read.
  std::vector<uint8_t> head;
  const uint8_t* name = nullptr;
  size_t nameLength = 0;
  const auto holdsName = [&](RecordId id) {
    head.resize(service_entry::ServiceConnNameOffset + nameLength + 1);
    uint32_t length = static_cast<uint32_t>(head.size());
    if (!main.Read(id, head.data(), length)) return NameMap::Answer::Unreadable;
    return HasConnName(head.data(), std::min<size_t>(length, head.size()), name, nameLength)
               ? NameMap::Answer::Yes
               : NameMap::Answer::No;
  };

  bool stored = true;
  const int readSource =
      source.ForEachRecord([&](RecordId sourceId, const uint8_t* data, uint32_t length) {
        RecordId match = FreeId;
        const NameMap::Answer found = StoredConnName(data, length, name, nameLength)
                                          ? mainByName.Find(name, nameLength, holdsName, match)
                                          : NameMap::Answer::No;
        if (found == NameMap::Answer::Unreadable) {
          stored = false;
          return false;
        }
        const bool named = found == NameMap::Answer::Yes;
        RecordId mainId = match;
        if (named) {
          stored = main.Update(match, data, length) != 0;
        } else {
          mainId = main.Add(data, length);
          stored = mainId != FreeId;
        }
        if (stored && onStep) {
          onStep({named ? MergeStep::Action::Replaced : MergeStep::Action::Added, sourceId, mainId,
                  data, length});
        }
        return stored;
      });
  return readSource && source.IsOpen() && stored;
}

}  // namespace

std::string JoinPath(const std::string& directory, const std::string& name) {
  if (directory.empty()) return name;
  if (platform::IsPathSeparator(directory.back())) return directory + name;
  return directory + platform::PathSeparator + name;
}

MergePaths ResolveMergePaths(const char* mainFileName, const char* sourceName,
                             const char* directory) {
  MergePaths paths;
  paths.main = mainFileName;
  paths.hasSource = sourceName != nullptr;
  if (!sourceName) return paths;
  if (directory) {
    paths.main = JoinPath(directory, mainFileName);
    paths.source = JoinPath(directory, sourceName);
    paths.sourceReadOnly = false;
  } else {
    paths.source = sourceName;
  }
  return paths;
}

bool MergeServiceStores(RecordStore& main, RecordStore& source,
                        const std::function<void(const MergeStep&)>& onStep) {
  // The whole merge is one transaction: it lands whole or, after any failure, not at all.
  if (!main.BeginTransaction()) {
    main.AbortTransaction();
    return false;
  }
  if (!MergeRecords(main, source, onStep)) {
    main.AbortTransaction();
    return false;
  }
  return main.CommitTransaction() != 0;
}

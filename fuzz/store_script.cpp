// The scripted store session and its model of the records.
#include "fuzz/store_script.h"

#include <algorithm>

#include "service/service_store_format.h"
#include "store/format/little_endian.h"
#include "store/pager/rollback_journal.h"

namespace fuzz {
namespace {

constexpr uint32_t kListCapacity = 64;
constexpr uint32_t kReadBufferSize = 4096;
// Arguments from here up name made-up ids even when records are listed, so that operations on
// ids the store does not hold are tried as well.
constexpr uint32_t kFirstMadeUpArg = 24;

}  // namespace

StoreScript::StoreScript(support::FaultyEnv& env, bool sound, Records records)
    : env_(env), sound_(sound), committed_(records), working_(std::move(records)) {}

StoreScript::~StoreScript() {
  if (inTransaction_) Abort();
}

void StoreScript::Reopen(bool readOnly) {
  if (inTransaction_) Abort();
  store_.reset();
  const Bytes before = env_.Contents(service_store::FileName);
  store_ = OpenToolStore(env_, readOnly);
  readOnly_ = readOnly;
  readOnlyImage_ = before;
  // The store keeps the entry count it read at open, whatever is written over the header later.
  openedBlockSize_ = before.size() >= StoreHeaderSize ? BlockSizeFor(LoadU32(&before[8])) : 0;
  // A writable open compacts, and compaction only ever cuts free space off the end.
  FUZZ_CHECK(env_.Contents(service_store::FileName).size() <= before.size());
  if (!store_->IsOpen()) {
    // A refused file is neither repaired nor replaced; a sound one is never refused.
    FUZZ_CHECK(env_.Contents(service_store::FileName) == before);
    FUZZ_CHECK(!sound_);
  }
  CheckFile();
  CheckAllRecords();
}

void StoreScript::Run(const uint8_t* script, size_t size) {
  for (size_t i = 0; i < size; ++i) Step(script[i]);
  CheckAllRecords();
}

void StoreScript::Step(uint8_t code) {
  const uint32_t arg = code >> 3;
  switch (code & 7) {
    case 0:
      ListIds();
      break;
    case 1:
      ReadRecord(arg);
      break;
    case 2: {
      // Stops after arg + 1 records; every record it is shown must be the model's.
      uint32_t seen = 0;
      store_->ForEachRecord([&](RecordId id, const uint8_t* data, uint32_t length) {
        if (sound_) {
          auto it = working_.find(id);
          FUZZ_CHECK(it != working_.end() && it->second == Bytes(data, data + length));
        }
        return seen++ < arg;
      });
      break;
    }
    case 3:
      AddRecord(arg * 7);
      break;
    case 4:
      UpdateRecord(arg);
      break;
    case 5:
      DeleteRecord(PickId(arg));
      break;
    case 6:
      if (arg < 16) {
        const size_t before = env_.Contents(service_store::FileName).size();
        store_->Compact();
        FUZZ_CHECK(env_.Contents(service_store::FileName).size() <= before);
      } else {
        Churn((arg - 15) * 8);
      }
      break;
    case 7:
      switch (arg % 5) {
        case 0:
          Reopen(false);
          break;
        case 1:
          Reopen(true);
          break;
        case 2:
          Begin();
          break;
        case 3:
          Commit();
          break;
        default:
          Abort();
          break;
      }
      CheckAllRecords();
      break;
  }
  CheckFile();
}

void StoreScript::CheckFile() {
  const Bytes now = env_.Contents(service_store::FileName);
  if (readOnly_) FUZZ_CHECK(now == readOnlyImage_);
  if (!sound_) return;
  FUZZ_CHECK(IsSound(now));
  // Only a commit that stopped halfway leaves a journal, and nothing here fails.
  FUZZ_CHECK(!env_.Exists(rollback_journal::PathFor(service_store::FileName)));
}

void StoreScript::CheckAllRecords() {
  if (!sound_) return;
  bool ok = false;
  const Records records = ReadAllRecords(*store_, ok);
  FUZZ_CHECK(ok);
  FUZZ_CHECK(records == working_);
}

RecordId StoreScript::PickId(uint32_t arg) const {
  if (!listed_.empty() && arg < kFirstMadeUpArg) return listed_[arg % listed_.size()];
  return arg * 0x01010101u;
}

Bytes StoreScript::MakeRecord(uint32_t length) {
  Bytes data(length);
  for (uint32_t i = 0; i < length; ++i) data[i] = static_cast<uint8_t>(made_ * 31 + i * 7);
  ++made_;
  return data;
}

void StoreScript::ListIds() {
  RecordId ids[kListCapacity];
  const uint32_t count = store_->ListIds(ids, kListCapacity, 0, FreeId - 1);
  listed_.assign(ids, ids + std::min(count, kListCapacity));
  if (!sound_) return;
  FUZZ_CHECK(count == working_.size());
  for (RecordId id : listed_) FUZZ_CHECK(working_.count(id) == 1);
}

void StoreScript::ReadRecord(uint32_t arg) {
  const RecordId id = PickId(arg);
  uint32_t length = 0;
  const int found = store_->Read(id, nullptr, length);
  Bytes buffer(kReadBufferSize);
  uint32_t got = kReadBufferSize;
  const int read = store_->Read(id, buffer.data(), got);
  const int exists = store_->Exists(id);
  if (!sound_) return;
  auto it = working_.find(id);
  if (it == working_.end()) {
    FUZZ_CHECK(!found && !read && !exists && length == 0 && got == 0);
    return;
  }
  const Bytes& record = it->second;
  FUZZ_CHECK(found && read && exists);
  FUZZ_CHECK(length == record.size() && got == record.size());
  const size_t shown = std::min<size_t>(record.size(), kReadBufferSize);
  FUZZ_CHECK(std::equal(record.begin(), record.begin() + shown, buffer.begin()));
}

void StoreScript::CheckGrowth(size_t before, uint32_t length) const {
  if (inTransaction_) return;  // the growth of several changes lands at the commit
  const size_t now = env_.Contents(service_store::FileName).size();
  // Space comes from a free extent or from the end of the file, which grows by exactly what is
  // needed: the record, and one new block when no slot is left.
  if (now > before) FUZZ_CHECK(now - before <= length + openedBlockSize_);
}

RecordId StoreScript::AddRecord(uint32_t length) {
  const Bytes data = MakeRecord(length);
  const size_t before = env_.Contents(service_store::FileName).size();
  const RecordId id = store_->Add(data.data(), length);
  CheckGrowth(before, length);
  if (readOnly_) FUZZ_CHECK(id == FreeId);
  if (!sound_ || readOnly_) return id;
  FUZZ_CHECK(id != FreeId && working_.count(id) == 0);
  working_[id] = data;
  if (!inTransaction_) committed_ = working_;
  return id;
}

void StoreScript::UpdateRecord(uint32_t arg) {
  const RecordId id = PickId(arg);
  const Bytes data = MakeRecord(arg * 5 + 1);
  const size_t before = env_.Contents(service_store::FileName).size();
  const int updated = store_->Update(id, data.data(), static_cast<uint32_t>(data.size()));
  CheckGrowth(before, static_cast<uint32_t>(data.size()));
  if (readOnly_) FUZZ_CHECK(!updated);
  if (!sound_ || readOnly_) return;
  FUZZ_CHECK(updated);
  working_[id] = data;
  if (!inTransaction_) committed_ = working_;
}

void StoreScript::DeleteRecord(RecordId id) {
  const int deleted = store_->Delete(id);
  if (readOnly_) FUZZ_CHECK(!deleted);
  if (!sound_ || readOnly_) return;
  FUZZ_CHECK(deleted == static_cast<int>(working_.count(id)));
  working_.erase(id);
  if (!inTransaction_) committed_ = working_;
}

void StoreScript::Churn(uint32_t pairs) {
  for (uint32_t i = 0; i < pairs; ++i) {
    const RecordId id = AddRecord(i % 13);
    if (id != FreeId) DeleteRecord(id);
  }
}

void StoreScript::Begin() {
  if (inTransaction_) return;
  const int begun = store_->BeginTransaction();
  if (sound_ && !readOnly_) FUZZ_CHECK(begun);
  inTransaction_ = begun != 0;
}

void StoreScript::Commit() {
  if (!inTransaction_) return;
  const int committed = store_->CommitTransaction();
  inTransaction_ = false;
  if (sound_ && !readOnly_) FUZZ_CHECK(committed);
  if (committed) {
    committed_ = working_;
  } else {
    working_ = committed_;
  }
}

void StoreScript::Abort() {
  if (!inTransaction_) return;
  store_->AbortTransaction();
  inTransaction_ = false;
  working_ = committed_;
}

}  // namespace fuzz

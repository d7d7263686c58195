// Long seeded sequences of adds, updates, deletes, reopens and compactions against a plain map of
// what should be stored, with the file's invariants checked after every step.
#include <gtest/gtest.h>

#include <map>
#include <random>

#include "tests/store/store_test_util.h"

namespace store_test {
namespace {

using support::FaultyEnv;

void ExpectMatchesModel(TestStore& store, const std::map<RecordId, Bytes>& model,
                        const FaultyEnv& env, int step) {
  const Bytes file = env.Contents(kPath);
  const StoreReport report = VerifyStore(file.data(), file.size(), 0, kSignature);
  ASSERT_TRUE(report.problems.empty()) << "step " << step << "\n" << Describe(report);

  std::vector<RecordId> ids(model.size() + 1);
  ASSERT_EQ(store.ListIds(ids.data(), static_cast<uint32_t>(ids.size()), 0, 0xFFFFFFFE),
            model.size())
      << "step " << step;
  ids.resize(model.size());
  std::sort(ids.begin(), ids.end());
  auto it = model.begin();
  for (RecordId id : ids) {
    ASSERT_EQ(id, it->first) << "step " << step;
    Bytes back(it->second.size());
    uint32_t length = static_cast<uint32_t>(back.size());
    ASSERT_EQ(store.Read(id, back.data(), length), 1) << "step " << step;
    ASSERT_EQ(length, it->second.size()) << "step " << step;
    ASSERT_EQ(back, it->second) << "step " << step;
    ++it;
  }
}

class StoreModel : public ::testing::TestWithParam<uint32_t> {};

TEST_P(StoreModel, EveryRecordReadsBackAndTheFileStaysSound) {
  std::mt19937 random(GetParam());
  FaultyEnv env;
  idCounter = 0;
  std::map<RecordId, Bytes> model;
  // Few entries per block so that chains grow, blocks are released and extents merge often.
  const uint32_t entries = 1 + GetParam() % 5;
  // The index's lookups walk its entries until they are many, then use a map and trees: some
  // seeds hold each kind alone against the scan, the others the switch between them.
  const EntryIndex::Acceleration acceleration[] = {EntryIndex::Acceleration::WhenBusy,
                                                   EntryIndex::Acceleration::Always,
                                                   EntryIndex::Acceleration::Never};
  auto openIndexed = [&] {
    auto opened = std::make_unique<TestStore>(env, false, true, entries);
    opened->index.SetAcceleration(acceleration[GetParam() % 3]);
    return opened;
  };
  auto store = openIndexed();
  // The same steps on a store that scans the chain for every lookup: the entry index must
  // answer exactly as the scan does, so both files stay equal byte for byte.
  FaultyEnv scanEnv;
  auto scanning = std::make_unique<TestStore>(scanEnv, false, true, entries);
  scanning->DisableIndex();
  scanEnv.SetTick(0);
  auto pick = [&]() {
    auto it = model.begin();
    std::advance(it, random() % model.size());
    return it->first;
  };
  for (int step = 0; step < 600; ++step) {
    const uint32_t tick = static_cast<uint32_t>(random() % 50);  // ids collide often
    env.SetTick(tick);
    scanEnv.SetTick(tick);
    const uint32_t action = random() % 100;
    const uint32_t length = (random() % 8 == 0) ? 0 : random() % 300;
    const Bytes data = Pattern(length, static_cast<uint8_t>(step));
    if (action < 40 || model.empty()) {
      const uint32_t counter = idCounter;
      const RecordId id = store->Add(data.data(), length);
      idCounter = counter;
      ASSERT_EQ(scanning->Add(data.data(), length), id);
      ASSERT_NE(id, FreeId);
      ASSERT_EQ(model.count(id), 0u);
      model[id] = data;
    } else if (action < 65) {
      const RecordId id = pick();
      ASSERT_EQ(store->Update(id, data.data(), length), 1);
      ASSERT_EQ(scanning->Update(id, data.data(), length), 1);
      model[id] = data;
    } else if (action < 90) {
      const RecordId id = pick();
      ASSERT_EQ(store->Delete(id), 1);
      ASSERT_EQ(scanning->Delete(id), 1);
      model.erase(id);
    } else if (action < 95) {
      store->Compact();
      scanning->Compact();
    } else {
      store.reset();
      store = openIndexed();
      scanning.reset();
      scanning = std::make_unique<TestStore>(scanEnv, false, true, entries);
      scanning->DisableIndex();
    }
    ASSERT_EQ(env.Contents(kPath), scanEnv.Contents(kPath)) << "step " << step;
    ExpectMatchesModel(*store, model, env, step);
    if (HasFatalFailure()) return;
  }
}

INSTANTIATE_TEST_SUITE_P(Seeds, StoreModel, ::testing::Range(1u, 13u));

}  // namespace
}  // namespace store_test

// The merge's map from connection names to the first main-store record of each: it keeps hashes
// only, so every answer is a record that said it holds the name, the first of them in place.
#include "service/name_map.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

const uint8_t* Bytes(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

TEST(NameMap, AnswersTheRecordOfTheLowestPlaceThatHoldsTheName) {
  // Record 7 holds "beta" as well as 3; 9 is under "alpha"'s hash as if its name collided.
  // Places come out of order, as a pass in file order gives them, and place 2 is never given.
  std::map<RecordId, std::string> names = {{1, "alpha"}, {3, "beta"}, {5, ""}, {7, "beta"}};
  NameMap map;
  map.Insert(5, Bytes(std::string("alpha")), 5, 9);
  map.Insert(4, Bytes(names[7]), names[7].size(), 7);
  map.Insert(0, Bytes(names[1]), names[1].size(), 1);
  map.Insert(3, Bytes(names[5]), names[5].size(), 5);
  map.Insert(1, Bytes(names[3]), names[3].size(), 3);
  map.Seal();
  std::vector<RecordId> asked;
  const auto holds = [&](const std::string& name) {
    return [&, name](RecordId id) {
      asked.push_back(id);
      return id == 9 || names[id] == name ? NameMap::Answer::Yes : NameMap::Answer::No;
    };
  };
  RecordId id = 0;
  ASSERT_EQ(map.Find(Bytes(std::string("beta")), 4, holds("beta"), id), NameMap::Answer::Yes);
  EXPECT_EQ(id, 3u);
  ASSERT_EQ(map.Find(Bytes(std::string("")), 0, holds(""), id), NameMap::Answer::Yes);
  EXPECT_EQ(id, 5u);
  EXPECT_EQ(map.Find(Bytes(std::string("gamma")), 5, holds("gamma"), id), NameMap::Answer::No);

  // A record under the name's hash that holds another name is passed over: the one of the next
  // place under it is asked.
  names[1] = "other";
  asked.clear();
  ASSERT_EQ(map.Find(Bytes(std::string("alpha")), 5, holds("alpha"), id), NameMap::Answer::Yes);
  EXPECT_EQ(id, 9u);
  EXPECT_EQ(asked, (std::vector<RecordId>{1, 9}));

  // A record that cannot be read fails the lookup.
  EXPECT_EQ(
      map.Find(
          Bytes(std::string("beta")), 4, [](RecordId) { return NameMap::Answer::Unreadable; }, id),
      NameMap::Answer::Unreadable);
}

// Thousands of names, a tenth of them held twice, places given out of order: every name finds
// the record of its lower place, and a name never inserted finds nothing.
TEST(NameMap, AnswersEveryNameOfALargeMapAndNoOther) {
  constexpr uint32_t kNames = 5000;
  std::vector<std::string> names(2 * kNames);  // by id; id at place (id * 7919) % places
  std::vector<uint64_t> places(2 * kNames);
  for (uint32_t id = 0; id < kNames; ++id) names[id] = "svc" + std::to_string(id);
  for (uint32_t id = kNames; id < kNames + kNames / 10; ++id) names[id] = names[id - kNames];
  const uint32_t count = kNames + kNames / 10;
  NameMap map;
  for (uint32_t k = 0; k < count; ++k) {
    const uint32_t id = static_cast<uint32_t>((uint64_t{k} * 7919) % count);
    places[id] = (uint64_t{id} * 4099) % count;
    map.Insert(places[id], Bytes(names[id]), names[id].size(), id);
  }
  map.Seal();
  const auto holds = [&](const std::string& name) {
    return [&, name](RecordId id) {
      return names[id] == name ? NameMap::Answer::Yes : NameMap::Answer::No;
    };
  };
  for (uint32_t id = 0; id < kNames; ++id) {
    RecordId expected = id;
    const RecordId twin = id + kNames;
    if (twin < count && places[twin] < places[id]) expected = twin;
    RecordId found = FreeId;
    ASSERT_EQ(map.Find(Bytes(names[id]), names[id].size(), holds(names[id]), found),
              NameMap::Answer::Yes)
        << names[id];
    EXPECT_EQ(found, expected) << names[id];
  }
  const std::string absent = "svc" + std::to_string(kNames);
  RecordId found = FreeId;
  EXPECT_EQ(map.Find(Bytes(absent), absent.size(), holds(absent), found), NameMap::Answer::No);
}

}  // namespace

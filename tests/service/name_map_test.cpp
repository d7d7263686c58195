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

}  // namespace

#include "common/text_table.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace porvik {
namespace {

// Keys in a list of the caller's, found through a KeyIndex under hashes the test chooses.
struct Keys {
  std::vector<std::string> list;
  KeyIndex index;

  auto same(const std::string& key) const {
    return [this, &key](std::uint32_t at) { return list[at] == key; };
  }
  bool insert(const std::string& key, std::uint32_t hash) {
    const auto [at, added] = index.insert(hash, static_cast<std::uint32_t>(list.size()), same(key));
    if (added) list.push_back(key);
    return added && at == list.size() - 1;
  }
  std::optional<std::uint32_t> find(const std::string& key, std::uint32_t hash) const {
    return index.find(hash, same(key));
  }
};

// Keys of one hash are told apart by the caller's answer alone, through the table's growth and across
// its end (a hash at the top of the range starts at the last slot), however the table was sized.
TEST(KeyIndex, KeysOfOneHashAreToldApartByTheCallerAcrossGrowthAndTheTableEnd) {
  for (const std::uint32_t hash : {0u, 0x9E3779B9u, UINT32_MAX}) {
    for (const std::size_t reserved : {0u, 3u, 1000u}) {
      Keys keys;
      keys.index.reserve(reserved);
      for (int i = 0; i < 300; ++i) ASSERT_TRUE(keys.insert("key " + std::to_string(i), hash)) << i;
      EXPECT_FALSE(keys.insert("key 7", hash));  // there already: keeps its number
      EXPECT_EQ(keys.index.size(), 300u);
      for (std::uint32_t i = 0; i < 300; ++i) EXPECT_EQ(keys.find("key " + std::to_string(i), hash), i);
      EXPECT_FALSE(keys.find("key 300", hash));
      EXPECT_FALSE(keys.find("key 7", hash ^ 1));  // another hash is another key, never asked about
    }
  }
}

TEST(KeyIndex, AnEmptyIndexFindsNothingAndAddedKeysAreFoundByTheirOwnHashes) {
  Keys keys;
  EXPECT_FALSE(keys.find("a", 1));
  for (std::uint32_t i = 0; i < 5000; ++i) {
    keys.list.push_back(std::to_string(i));
    keys.index.add(i * 2654435761u, i);
  }
  for (std::uint32_t i = 0; i < 5000; ++i) EXPECT_EQ(keys.find(std::to_string(i), i * 2654435761u), i);
  EXPECT_FALSE(keys.find("5000", 5000 * 2654435761u));
}

}  // namespace
}  // namespace porvik

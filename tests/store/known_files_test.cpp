#include "store/known_files.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <utility>

namespace porvik {
namespace {

TEST(KnownFiles, RowsAreFoundByIdAndTheFirstOfTwiceReadIdsStays) {
  KnownFiles known;
  const std::string long_id(600'000, 'i');  // longer than a block of the texts' arena
  known.add("a", "sha-a", "/m/a.wav");
  known.add(long_id, "sha-long", "/m/long.wav");
  known.add("", "sha-empty", "");
  for (int i = 0; i < 10'000; ++i)
    known.add("id" + std::to_string(i), "sha" + std::to_string(i), "/m/" + std::to_string(i));
  known.add("a", "sha-other", "/m/other.wav");
  EXPECT_EQ(known.size(), 10'003u);
  EXPECT_EQ(known.at("a").sha256(), "sha-a");
  EXPECT_EQ(known.at("a").local_path(), "/m/a.wav");
  EXPECT_EQ(known.at(long_id).sha256(), "sha-long");
  EXPECT_EQ(known.at("").sha256(), "sha-empty");
  EXPECT_FALSE(known.contains(std::string(long_id, 1)));
  EXPECT_FALSE(known.contains("id10000"));
  EXPECT_THROW((void)known.at("b"), std::out_of_range);
  for (int i = 0; i < 10'000; ++i) {
    const KnownFile* row = known.find("id" + std::to_string(i));
    ASSERT_TRUE(row) << i;
    EXPECT_EQ(row->sha256(), "sha" + std::to_string(i));
    EXPECT_EQ(known.position(*row), std::size_t(i) + 3);
  }
  // What was read moves with the table.
  const KnownFiles moved = std::move(known);
  EXPECT_EQ(moved.at("id9999").local_path(), "/m/9999");
}

}  // namespace
}  // namespace porvik

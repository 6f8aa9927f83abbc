#include "store/known_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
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

// A SHA-256 of 64 lowercase hex digits is kept as 32 bytes and a path as its folder and its name;
// every text still reads back, and compares, exactly as it was added.
TEST(KnownFiles, EveryTextReadsBackAndComparesExactlyAsAdded) {
  const std::string lower(64, 'a');
  const std::string hex = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
  std::string upper = hex;
  upper[10] = 'A';
  const std::string long_name = "/m/" + std::string(300, 'n') + ".wav";  // its length takes two bytes
  const struct {
    std::string sha256;
    std::string path;
  } rows[] = {
      {hex, "/m/PK/Set 01/Kick.wav"},
      {lower, "/m/PK/Set 01/Snare.wav"},  // the folder of the row before
      {upper, "/m/PK/Set 02/Kick.wav"},
      {hex.substr(1), "C:\\Music\\PK\\Kick.wav"},
      {hex + "0", "Kick.wav"},
      {"", ""},
      {"not hex at all, and longer than sixty-four characters, so never spelled in bytes", "/m/PK/"},
      {hex, long_name},
      {hex, "/m/PK/Set 01/Kick.wav"},  // the first folder again, after others
  };
  KnownFiles known;
  for (std::size_t i = 0; i < std::size(rows); ++i)
    known.add("id" + std::to_string(i), rows[i].sha256, rows[i].path);
  ASSERT_EQ(known.size(), std::size(rows));
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    const KnownFile& row = known.at("id" + std::to_string(i));
    EXPECT_EQ(row.sha256(), rows[i].sha256) << i;
    EXPECT_EQ(row.local_path(), rows[i].path) << i;
    EXPECT_TRUE(row.sha256_is(rows[i].sha256)) << i;
    EXPECT_TRUE(row.local_path_is(rows[i].path)) << i;
    for (std::size_t j = 0; j < std::size(rows); ++j) {
      if (rows[j].sha256 != rows[i].sha256) {
        EXPECT_FALSE(row.sha256_is(rows[j].sha256)) << i << " " << j;
      }
      if (rows[j].path != rows[i].path) {
        EXPECT_FALSE(row.local_path_is(rows[j].path)) << i << " " << j;
      }
    }
  }
  // The hex digits of another case, or one digit off, are another text.
  std::string off = hex;
  off[63] = 'e';
  EXPECT_FALSE(known.at("id0").sha256_is(off));
  EXPECT_FALSE(known.at("id1").sha256_is(std::string(64, 'A')));
  EXPECT_FALSE(known.at("id0").local_path_is("/m/PK/Set 01/Kick.wa"));
  EXPECT_FALSE(known.at("id0").local_path_is("/m/PK/Set 01Kick.wav/"));
}

TEST(KnownFiles, AStampAndALookAreKeptApartAndALookCanGoAgain) {
  KnownFiles known;
  known.add("a", std::string(64, 'f'), "/m/a.wav");
  KnownFile& row = *known.find("a");
  EXPECT_FALSE(row.stamp());
  EXPECT_FALSE(row.look());
  row.set_look(FileStamp{3, 4});
  EXPECT_FALSE(row.stamp());
  EXPECT_EQ(row.look(), (FileStamp{3, 4}));
  row.set_stamp(FileStamp{1, 2});
  row.set_look(std::nullopt);
  EXPECT_EQ(row.stamp(), (FileStamp{1, 2}));
  EXPECT_FALSE(row.look());
  EXPECT_EQ(row.sha256(), std::string(64, 'f'));  // the flags share a byte with how it is kept
}

// Rows looked at while more are read: every row gets the look its file has (none where no file is),
// those past the reserved room too, whether there was room for a few runs, none, or fewer rows came.
TEST(KnownFiles, LooksTakenWhileRowsAreReadAreEveryFilesOwn) {
  const std::filesystem::path dir = std::filesystem::path(::testing::TempDir()) / "look-ahead";
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir / "a");
  std::filesystem::create_directories(dir / "b");
  constexpr std::size_t kRows = 3000;
  const auto path_of = [&](std::size_t i) {
    return (dir / (i % 3 ? "a" : "b") / ("f" + std::to_string(i))).string();
  };
  for (std::size_t i = 0; i < kRows; i += 2) {
    std::ofstream(path_of(i)) << std::string(i % 17, 'x');
  }
  for (const std::size_t room : {std::size_t{0}, std::size_t{100}, std::size_t{2000}, kRows, 2 * kRows}) {
    KnownFiles known;
    known.reserve(room);
    {
      LookAhead looks(known);
      for (std::size_t i = 0; i < kRows; ++i) looks.add("id" + std::to_string(i), "h", path_of(i));
      looks.finish();
    }
    ASSERT_TRUE(known.looked());
    ASSERT_EQ(known.size(), kRows);
    for (std::size_t i = 0; i < kRows; ++i) {
      const auto& row = known.at("id" + std::to_string(i));
      ASSERT_EQ(row.look(), file_stamp(path_of(i))) << "room " << room << ", row " << i;
      ASSERT_EQ(row.look().has_value(), i % 2 == 0) << "room " << room << ", row " << i;
    }
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace porvik

#include "match/keys.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>

namespace porvik::match {
namespace {

TEST(Keys, ParsesTheWaysKeysAreWritten) {
  const struct {
    const char* text;
    MusicalKey key;
  } cases[] = {
      {"F minor", {5, true}},       {"Fm", {5, true}},         {"F min", {5, true}},    {"Ebm", {3, true}},
      {"B♭ major", {10, false}},    {"A min", {9, true}},      {"F# maj", {6, false}},  {"C", {0, false}},
      {"c#m", {1, true}},           {"Bb", {10, false}},       {"bm", {11, true}},      {"B", {11, false}},
      {" G  major ", {7, false}},   {"Cb major", {11, false}}, {"E# minor", {5, true}}, {"AM", {9, false}},
      {"D sharp minor", {3, true}}, {"G♯m", {8, true}},
  };
  for (const auto& c : cases) {
    const auto key = parse_key(c.text);
    ASSERT_TRUE(key) << c.text << ": " << key.error();
    EXPECT_EQ(*key, c.key) << c.text;
  }
  for (const char* bad : {"", "H minor", "F dorian", "minor", "F##", "12", "Fmm"}) {
    const auto key = parse_key(bad);
    ASSERT_FALSE(key) << bad;
    EXPECT_EQ(key.error(), "\"" + std::string(bad) + "\" is not a key");
  }
}

TEST(Keys, NamesAreTheOnesThePageOffers) {
  EXPECT_EQ(key_name({5, true}), "F minor");
  EXPECT_EQ(key_name({1, false}), "C# major");
  EXPECT_EQ(key_name({3, true}), "Eb minor");
  EXPECT_EQ(key_name({10, false}), "Bb major");
  EXPECT_EQ(key_name({1, true}), "C# minor");
  EXPECT_EQ(key_name({8, false}), "Ab major");
  EXPECT_EQ(key_name({8, true}), "G# minor");
  EXPECT_EQ(key_name({6, false}), "F# major");
  // Every name reads back as its key.
  for (int tonic = 0; tonic < 12; ++tonic) {
    for (bool minor : {false, true}) {
      const MusicalKey key{tonic, minor};
      EXPECT_EQ(parse_key(key_name(key)), key) << key_name(key);
    }
  }
}

// The smallest shift between every pair of the 24 keys, from C major and A minor's row (the same
// notes) out: the row of each key is this row moved along. Rows: from-key; columns: to-key, C..B major
// then C..B minor.
TEST(Keys, SmallestShiftBetweenAllTwentyFourKeys) {
  // From C major to each major key, then to each minor key (A minor = 0, its relative).
  constexpr std::array<int, 24> kFromC = {0, 1, 2, 3,  4,  5,  -6, -5, -4, -3, -2, -1,  // C..B major
                                          3, 4, 5, -6, -5, -4, -3, -2, -1, 0,  1,  2};  // C..B minor
  for (int from_tonic = 0; from_tonic < 12; ++from_tonic) {
    for (bool from_minor : {false, true}) {
      const MusicalKey from{from_tonic, from_minor};
      // The relative major's distance from C.
      const int from_major = from_minor ? (from_tonic + 3) % 12 : from_tonic;
      for (int to = 0; to < 24; ++to) {
        const MusicalKey target{to % 12, to >= 12};
        const int shift = smallest_shift(from, target);
        const int expected_raw = kFromC[std::size_t(to)] - from_major;
        const int expected = ((expected_raw % 12) + 12 + 6) % 12 - 6;
        EXPECT_EQ(shift, expected) << key_name(from) << " -> " << key_name(target);
        EXPECT_GE(shift, -6);
        EXPECT_LE(shift, 5);
        EXPECT_EQ(transposed(from, shift).minor, from.minor);
      }
    }
  }
  // The cases a producer meets.
  EXPECT_EQ(smallest_shift(*parse_key("D minor"), *parse_key("F minor")), 3);
  EXPECT_EQ(smallest_shift(*parse_key("C major"), *parse_key("A minor")), 0);
  EXPECT_EQ(smallest_shift(*parse_key("A minor"), *parse_key("C major")), 0);
  EXPECT_EQ(smallest_shift(*parse_key("C major"), *parse_key("F# major")), -6);
  EXPECT_EQ(smallest_shift(*parse_key("C major"), *parse_key("B major")), -1);
  EXPECT_EQ(smallest_shift(*parse_key("E minor"), *parse_key("C minor")), -4);
}

TEST(Keys, ProjectTempoAndAppliedText) {
  EXPECT_EQ(project_bpm(124), 124);
  EXPECT_EQ(project_bpm(97.46), 97.5);
  EXPECT_EQ(project_bpm(40), 40);
  EXPECT_EQ(project_bpm(250.04), 250);
  for (double bad : {39.9, 250.1, -1.0, std::nan("")}) EXPECT_FALSE(project_bpm(bad)) << bad;
  EXPECT_EQ(project_bpm(12).error(), "The tempo must be from 40 to 250 BPM.");

  EXPECT_EQ(applied_text(124.0, 3), "124 BPM \u00B7 +3");
  EXPECT_EQ(applied_text(97.5, -2), "97.5 BPM \u00B7 -2");
  EXPECT_EQ(applied_text(124.0, 0), "124 BPM");
  EXPECT_EQ(applied_text(std::nullopt, 5), "+5");
  EXPECT_EQ(applied_text(std::nullopt, 0), "");
}

}  // namespace
}  // namespace porvik::match

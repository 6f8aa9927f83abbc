/*
 * Checks that a sound's picture is drawn once, kept as JSON text under the content's hash, and
 * answered from the store afterwards. The fixture lays out a small sync folder beside a cache
 * folder in a temporary profile; the tests ask for pictures there and then look into the store
 * separately, so an answer and what was kept are compared on their own. New downloads go through a
 * test app with its own cache folder, either from the file or from bytes in memory. The last test
 * runs the player volume commands and shares nothing with the pictures.
 */
#include "audition/summary_cache.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "audition/sound_summary.h"
#include "audition/summary_store.h"
#include "base/dispatcher.h"
#include "common/json.h"
#include "platform/files.h"
#include "support/command_fixture.h"
#include "support/sound_files.h"
#include "support/summary_rows.h"
#include "support/temp_profile.h"
#include "support/test_app.h"

namespace porvik {
namespace {

namespace fs = std::filesystem;

// Made-up keys of the right shape, 64 lowercase hex digits. They are not the hashes of the files
// used here: the summary calls take the hash they are given as the key, which lets a test pair one
// key with different contents.
const std::string kShaA(64, 'a');
const std::string kShaB(64, 'b');

class SummaryCacheTest : public ::testing::Test {
 protected:
  // The loop is 4410 frames at 44100 Hz and full level, hence the 0.100 seconds and the first peak
  // of 100 expected below.
  void SetUp() override {
    fs::create_directories(folder / "PACK");
    ASSERT_TRUE(write_file_atomic(folder / "PACK" / "loop.wav", test::make_wav({2, 44100, 16}, 4410, 1.0)));
    ASSERT_TRUE(write_file_atomic(folder / "PACK" / "notes.mid", test::make_midi({{0, 10, 60}}, 10)));
    ASSERT_TRUE(write_file_atomic(folder / "PACK" / "broken.wav", "RIFF\x10\0\0\0WAVE"));
  }
  fs::path cache() const { return profile.root() / "cache"; }
  // Asks the store directly, without drawing anything, so an empty result means that no row was
  // kept for the hash. That differs from a row holding the text "null".
  std::optional<std::string> stored(const std::string& sha256) const {
    return SummaryStore::of(cache())->find(sha256);
  }

  test::TempProfile profile;
  // Built from the profile's root, so it has to be declared after the profile: members are
  // initialized in the order of declaration.
  fs::path folder = profile.root() / "Music" / "Velmora";
};

TEST_F(SummaryCacheTest, MadeOnceThenReadFromTheCache) {
  const fs::path loop = folder / "PACK" / "loop.wav";
  const std::string made = cached_summary(cache(), kShaA, loop);
  ASSERT_TRUE(made.starts_with(R"({"wave":{"seconds":0.100,"peaks":[100,)")) << made;
  EXPECT_EQ(stored(kShaA), made);
  EXPECT_EQ(summary_store_path(cache()), cache() / "summaries.sqlite");

  // Same content, same picture: the file itself is no longer read.
  fs::remove(loop);
  // With the file gone, a fresh read would give "null"; the same text as before can only come from
  // the store.
  EXPECT_EQ(cached_summary(cache(), kShaA, loop), made);

  // A damaged cache entry is made again from the file.
  ASSERT_TRUE(write_file_atomic(loop, test::make_wav({1, 8000, 16}, 800, 0.5)));
  // The row is cut off inside its peaks, so it is not valid JSON. The new file also lasts 0.1
  // seconds (800 frames at 8000 Hz) but at half level, so a first peak of 50 instead of 100 shows
  // that the file was read again.
  SummaryStore::of(cache())->put(kShaA, R"({"wave":{"seconds":0.1,"peaks":[)");
  const std::string again = cached_summary(cache(), kShaA, loop);
  EXPECT_TRUE(again.starts_with(R"({"wave":{"seconds":0.100,"peaks":[50,)")) << again;
  EXPECT_EQ(stored(kShaA), again);
}

// A stem larger than what is read in one go is read piece by piece, with the same picture.
TEST_F(SummaryCacheTest, ALargeFileIsReadInPieces) {
  const test::WavSpec spec{2, 48000, 24};
  // A frame is 2 channels of 3 bytes, so a million frames take 6,000,000 bytes, above the
  // 4,194,304 checked next. At 48000 Hz they last 20.833 seconds.
  const std::string big = test::make_wav(spec, 1'000'000, 0.75);  // 6 MB
  ASSERT_GT(big.size(), std::size_t(4 << 20));
  const fs::path stem = folder / "PACK" / "stem.wav";
  ASSERT_TRUE(write_file_atomic(stem, big));
  const std::string made = cached_summary(cache(), kShaA, stem);
  auto whole = read_sound_summary(big);
  ASSERT_TRUE(whole);
  EXPECT_EQ(made, summary_json(*whole));
  EXPECT_TRUE(made.starts_with(R"({"wave":{"seconds":20.833,"peaks":[75,75,)")) << made.substr(0, 60);

  // Cut short, it draws the frames it holds, read in pieces alike.
  ASSERT_TRUE(write_file_atomic(stem, big.substr(0, big.size() - 1000)));
  // The second hash is needed because the first already has the whole file's picture stored.
  // Losing 1000 bytes at 6 bytes a frame costs 167 frames, the last one partly cut, and the
  // remaining 999,833 last 20.830 seconds.
  EXPECT_TRUE(
      cached_summary(cache(), kShaB, stem).starts_with(R"({"wave":{"seconds":20.830,"peaks":[75,75,)"));
}

// Both cases answer "null", but a row is kept just for the file that could be read and held no
// sound. A row for the missing file would hide its picture once it arrives, which the last step
// checks.
TEST_F(SummaryCacheTest, NoPictureIsRememberedButAMissingFileIsNot) {
  EXPECT_EQ(cached_summary(cache(), kShaA, folder / "PACK" / "broken.wav"), "null");
  EXPECT_EQ(stored(kShaA), "null");

  const fs::path later = folder / "PACK" / "later.wav";
  EXPECT_EQ(cached_summary(cache(), kShaB, later), "null");
  EXPECT_FALSE(stored(kShaB));
  ASSERT_TRUE(write_file_atomic(later, test::make_wav({}, 100)));
  EXPECT_NE(cached_summary(cache(), kShaB, later), "null");
}

// The pictures of the former layout, a file per content, go when the store is first opened; what
// else is in that folder stays, and nothing is reached through a link.
TEST_F(SummaryCacheTest, PicturesOfTheFormerLayoutGoAndNothingElse) {
  const fs::path former = cache() / "summaries";
  const fs::path elsewhere = profile.root() / "elsewhere";
  fs::create_directories(former / "aa");
  fs::create_directories(former / "bb");
  fs::create_directories(former / "notes");
  fs::create_directories(elsewhere);
  for (const fs::path& p :
       {former / "aa" / (kShaA + ".json"), former / "bb" / (kShaB + ".json"), former / "bb" / "mine.txt",
        former / "notes" / (kShaA + ".json"), elsewhere / (kShaA + ".json")}) {
    ASSERT_TRUE(write_file_atomic(p, "null"));
  }
  fs::create_directory_symlink(elsewhere, former / "cc");
  // This must be the first use of the store for this cache folder, since opening it is what clears
  // the former pictures.
  ASSERT_NE(SummaryStore::of(cache()), nullptr);
  EXPECT_FALSE(fs::exists(former / "aa"));
  EXPECT_FALSE(fs::exists(former / "bb" / (kShaB + ".json")));
  EXPECT_TRUE(fs::exists(former / "bb" / "mine.txt"));
  EXPECT_TRUE(fs::exists(former / "notes" / (kShaA + ".json")));
  EXPECT_TRUE(fs::exists(elsewhere / (kShaA + ".json")));

  // A folder of nothing but former pictures goes whole.
  fs::remove_all(former);
  // The store is already open by now, so the clearing is called directly.
  fs::create_directories(former / "aa");
  ASSERT_TRUE(write_file_atomic(former / "aa" / (kShaA + ".json"), "null"));
  remove_former_pictures(cache());
  EXPECT_FALSE(fs::exists(former));
}

TEST_F(SummaryCacheTest, AnswersOnlyForFilesInTheSyncFolder) {
  // This hash is paired with a path that climbs out with ".." and comes back to the same loop.wav.
  // It is refused although it ends inside the folder.
  const std::string kShaC(64, 'c');
  const std::string text =
      sound_summaries(cache(), folder,
                      {{kShaA, folder / "PACK" / "loop.wav"},
                       {kShaB, folder / "PACK" / "notes.mid"},
                       {kShaC, folder / "PACK" / ".." / ".." / "Velmora" / "PACK" / "loop.wav"},
                       {std::string(64, 'A'), folder / "PACK" / "loop.wav"},
                       {"../../etc", folder / "PACK" / "loop.wav"},
                       {std::string(64, 'd'), folder.parent_path() / "elsewhere.wav"},
                       {std::string(64, 'e'), folder},
                       {std::string(64, 'f'), "PACK/loop.wav"}});
  auto value = parse_json_strict(text);
  ASSERT_TRUE(value) << text;
  EXPECT_TRUE((*value)[kShaA].contains("wave"));
  // The single note covers ticks 0 to 10 of a 10-tick track, so it fills the whole roll of 1000.
  EXPECT_EQ(to_compact((*value)[kShaB]), R"({"roll":{"notes":[[0,1000,60]]}})");
  for (const auto& refused : {kShaC, std::string(64, 'A'), std::string("../../etc"), std::string(64, 'd'),
                              std::string(64, 'e'), std::string(64, 'f')})
    EXPECT_TRUE((*value)[refused].is_null()) << refused;
  // Nothing was read or cached for the refused ones; the answer's pictures are written by its end.
  const auto written = test::written_summaries(cache());
  std::vector<std::string> kept;
  for (const auto& [sha, text] : written) kept.push_back(sha);
  EXPECT_EQ(kept, (std::vector<std::string>{kShaA, kShaB}));
  EXPECT_TRUE(written.at(kShaA).starts_with(R"({"wave":)"));
}

TEST_F(SummaryCacheTest, ANewlyVerifiedFileIsSummarizedIntoTheAppsCache) {
  test::TestApp app;
  summarize_new_file(app, folder / "PACK" / "loop.wav", kShaA, std::nullopt);
  auto dir = app.cache_dir();
  ASSERT_TRUE(dir);
  auto kept = SummaryStore::of(*dir)->find(kShaA);
  ASSERT_TRUE(kept);
  EXPECT_TRUE(kept->starts_with(R"({"wave":)"));
}

// A download that kept its bytes is drawn from them: the file named is never read (here it is not there).
TEST_F(SummaryCacheTest, ANewlyVerifiedFileKeptInMemoryIsDrawnFromItsBytes) {
  test::TestApp app;
  auto dir = app.cache_dir();
  ASSERT_TRUE(dir);
  const fs::path absent = folder / "PACK" / "absent.wav.part";
  const struct {
    std::string sha256;
    std::string content;
    std::string starts;
  } cases[] = {
      {std::string(64, '1'), test::make_wav({1, 8000, 16}, 800, 0.5),
       R"({"wave":{"seconds":0.100,"peaks":[50,)"},
      {std::string(64, '2'), test::make_midi({{0, 10, 60}}, 10), R"({"roll":{"notes":[[0,1000,60]]}})"},
      {std::string(64, '3'), "not a sound", "null"},
  };
  // The first two cases would come out as "null" if the absent path were read, so their pictures
  // prove that the bytes were used.
  for (const auto& c : cases) {
    // A damaged row of the same content is mended.
    SummaryStore::of(*dir)->put(c.sha256, "{");
    summarize_new_file(app, absent, c.sha256, c.content);
    const auto kept = SummaryStore::of(*dir)->find(c.sha256);
    ASSERT_TRUE(kept) << c.content;
    EXPECT_TRUE(kept->starts_with(c.starts)) << *kept;
  }
}

using AuditionCommandsTest = test::CommandFixture;

TEST_F(AuditionCommandsTest, TheVolumeIsRememberedBesideTheSettings) {
  EXPECT_EQ(run("player_volume"), CommandResult(Json(0.8)));
  EXPECT_EQ(run("set_player_volume", {{"volume", 0.25}}), CommandResult(Json(nullptr)));
  EXPECT_EQ(run("player_volume"), CommandResult(Json(0.25)));
  EXPECT_EQ(read_file(*app.config_dir() / "preview-volume"), "0.25");
  // Zero is a real setting and must not be taken for a missing one, which would bring back 0.8.
  EXPECT_EQ(run("set_player_volume", {{"volume", 0}}), CommandResult(Json(nullptr)));
  EXPECT_EQ(run("player_volume"), CommandResult(Json(0.0)));

  EXPECT_EQ(run("set_player_volume", {{"volume", 1.5}}),
            CommandResult(std::unexpected(std::string("the volume is a number from 0 to 1"))));
  EXPECT_EQ(
      run("set_player_volume", {{"volume", "loud"}}),
      CommandResult(std::unexpected(std::string("invalid args `volume` for command `set_player_volume`: "
                                                "invalid type: string \"loud\", expected a number"))));
  // Neither refused value replaced the stored zero.
  EXPECT_EQ(run("player_volume"), CommandResult(Json(0.0)));

  // A damaged file falls back to the default rather than failing the page.
  ASSERT_TRUE(write_file_atomic(*app.config_dir() / "preview-volume", "loud"));
  EXPECT_EQ(run("player_volume"), CommandResult(Json(0.8)));
}

}  // namespace
}  // namespace porvik

// A matched copy on Windows: a sound whose name and folders have letters outside the ANSI code page is
// read, stretched and shifted through the SoundTouch and libsndfile DLLs, and its copy kept under a name
// with the same letters; read back, it has the new tempo's length and the source's form.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <filesystem>

#include "crypto/sha256.h"
#include "match/audio.h"
#include "match/matched_sound.h"
#include "platform/files.h"
#include "platform/private_files.h"
#include "platform/process.h"
#include "support/sound_files.h"

namespace porvik::match {
namespace {

namespace fs = std::filesystem;

TEST(MatchWindows, MatchesASoundNamedWithLettersOutsideTheAnsiCodePage) {
  auto scratch = platform::PrivateFolder::create(platform::temp_folder(), "porvik-match");
  ASSERT_TRUE(scratch) << scratch.error();
  const fs::path folder = scratch->path() / L"Zo\u00EB's \u58F0 Sounds";
  const fs::path sound = folder / L"Caf\u00E9 Keys.wav";
  const fs::path cache = scratch->path() / L"Cach\u00E9";
  ASSERT_TRUE(fs::create_directories(folder));
  constexpr std::uint32_t kFrames = 117600;  // four beats at 90 BPM
  const std::string bytes = test::make_wav({2, 44100, 24}, kFrames);
  ASSERT_TRUE(write_file_atomic(sound, bytes));

  LocalFile local{.file = {.sample_id = "s1",
                           .pack_code = "PACK",
                           .path = "Caf\xC3\xA9 Keys.wav",
                           .name = "Caf\xC3\xA9 Keys",
                           .type = "LOOP",
                           .bpm = 90,
                           .key = "D min",
                           .bytes = 1,
                           .sha256 = sha256_hex(bytes)},
                  .local_path = path_to_utf8(sound)};
  auto matched = match_sound(local, {124, parse_key("F minor").value()}, cache, 1 << 30);
  ASSERT_TRUE(matched) << matched.error();
  EXPECT_EQ(matched->name, "Caf\xC3\xA9 Keys (124 BPM, F minor).wav");
  EXPECT_EQ(matched->path.filename().wstring(), L"Caf\u00E9 Keys (124 BPM, F minor).wav");
  EXPECT_EQ(matched->applied, "124 BPM \u00B7 +3");

  auto copy = read_audio(matched->path);
  ASSERT_TRUE(copy) << copy.error();
  EXPECT_EQ(copy->channels, 2);
  EXPECT_EQ(copy->sample_rate, 44100);
  EXPECT_EQ(copy->subtype, SF_FORMAT_PCM_24);
  EXPECT_EQ(copy->frames(), stretched_frames(kFrames, 90, 124));

  // Asked again, the copy kept is the answer.
  auto again = match_sound(local, {124, parse_key("F minor").value()}, cache, 1 << 30);
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(again->path, matched->path);
}

}  // namespace
}  // namespace porvik::match

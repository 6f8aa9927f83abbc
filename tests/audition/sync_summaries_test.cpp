// The sync, wired as the program wires it, makes pictures on its download workers as each file is verified.
#include <gtest/gtest.h>

#include "app/startup.h"
#include "audition/summary_cache.h"
#include "base/app_state.h"
#include "platform/files.h"
#include "support/sound_files.h"
#include "support/summary_rows.h"
#include "sync/download.h"
#include "sync/hashing.h"
#include "sync/sync_fixture.h"

namespace porvik {
namespace {

class SyncSummariesTest : public test::SyncTest {
 protected:
  // The base fixture is set up first, and only then is its library put into the state.
  void SetUp() override {
    SyncTest::SetUp();
    put_library(state, lib);
  }
  AppState state;
};

TEST_F(SyncSummariesTest, VerifiedDownloadsArriveWithTheirPicturesCached) {
  const std::string wav = test::make_wav({2, 44100, 24}, 4410, 0.5);
  const std::string midi = test::make_midi({{0, 48, 60}, {48, 48, 67}}, 96);
  const std::string text = "not a sound";
  auto loop = sound("s1", wav);
  auto notes = sound("s2", midi, "MIDI/notes.mid");
  auto other = sound("s3", text, "Docs/readme.txt");
  // Too large to be kept in memory as it downloads: drawn from its file.
  const std::string long_wav = test::make_wav({2, 44100, 16}, 300'000, 0.25);
  ASSERT_GE(long_wav.size(), kKeptContentBytes);
  auto long_loop = sound("s4", long_wav, "Loops/long.wav");
  set_library({loop, notes, other, long_loop});

  auto result = sync();
  ASSERT_TRUE(result) << result.error();
  ASSERT_EQ(result->downloaded, 4);

  auto cache = app.cache_dir();
  ASSERT_TRUE(cache);
  // Written to the store by the time the sync has ended, not only waiting in this process.
  const auto written = test::written_summaries(*cache);
  ASSERT_EQ(written.size(), 4u);
  const auto& wave = written.at(sha256_hex(wav));
  EXPECT_TRUE(wave.starts_with(R"({"wave":{"seconds":0.100,"peaks":[50,)")) << wave;
  EXPECT_EQ(written.at(sha256_hex(midi)), R"({"roll":{"notes":[[0,500,60],[500,500,67]]}})");
  EXPECT_EQ(written.at(sha256_hex(text)), "null");
  const auto& long_wave = written.at(sha256_hex(long_wav));
  EXPECT_TRUE(long_wave.starts_with(R"({"wave":{"seconds":6.803,"peaks":[25,)")) << long_wave;
}

}  // namespace
}  // namespace porvik

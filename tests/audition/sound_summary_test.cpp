#include "audition/sound_summary.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "support/sound_files.h"

namespace porvik {
namespace {

using test::make_midi;
using test::make_wav;
using test::WavSpec;

struct GoodWav {
  const char* name;
  WavSpec spec;
};

class WavFormats : public ::testing::TestWithParam<GoodWav> {};

// Every form the reader takes: the loud first half shows at the level written, the silent half as 0.
TEST_P(WavFormats, DrawTheLoudHalfAndTheSilentHalf) {
  const WavSpec& spec = GetParam().spec;
  const std::uint32_t frames = spec.rate / 2;
  auto wave = read_wav_summary(make_wav(spec, frames, 0.5));
  ASSERT_TRUE(wave);
  EXPECT_DOUBLE_EQ(wave->seconds, 0.5);
  ASSERT_EQ(wave->peaks.size(), kWavePoints);
  for (std::size_t i = 0; i < kWavePoints / 2 - 1; ++i) EXPECT_EQ(wave->peaks[i], 50) << i;
  for (std::size_t i = kWavePoints / 2 + 1; i < kWavePoints; ++i) EXPECT_EQ(wave->peaks[i], 0) << i;
}

INSTANTIATE_TEST_SUITE_P(
    Readable, WavFormats,
    ::testing::Values(GoodWav{"pcm16_mono_44k", {1, 44100, 16}}, GoodWav{"pcm16_stereo_48k", {2, 48000, 16}},
                      GoodWav{"pcm24_mono_96k", {1, 96000, 24}}, GoodWav{"pcm24_stereo_44k", {2, 44100, 24}},
                      GoodWav{"pcm32_stereo_8k", {2, 8000, 32}},
                      GoodWav{"float_mono_22k", {1, 22050, 32, true}},
                      GoodWav{"float_stereo_44k", {2, 44100, 32, true}},
                      GoodWav{"extensible_pcm24", {2, 44100, 24, false, true}},
                      GoodWav{"extensible_float", {1, 48000, 32, true, true}}, GoodWav{"rate_8", {1, 8, 16}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(WavReader, ShortFilesSkippedChunksAndDamagedFloats) {
  // Fewer frames than columns: each column still shows the frame it falls on.
  auto tiny = read_wav_summary(make_wav({1, 44100, 16}, 10, 1.0));
  ASSERT_TRUE(tiny);
  EXPECT_EQ(tiny->peaks.front(), 100);

  // An empty data chunk is a silent, zero-length sound.
  auto empty = read_wav_summary(test::riff_wave(test::fmt_chunk({}) + test::riff_chunk("data", "")));
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->seconds, 0);

  // A chunk of odd length before the data is skipped with its pad byte.
  const WavSpec spec{};
  auto listed = read_wav_summary(
      test::riff_wave(test::riff_chunk("LIST", "abc") + test::fmt_chunk(spec) +
                      test::riff_chunk("data", test::samples(spec, 100, [](auto) { return 0.25; }))));
  ASSERT_TRUE(listed);
  EXPECT_EQ(listed->peaks[0], 25);

  // NaN and infinity are damage, not full scale.
  const WavSpec f{1, 44100, 32, true};
  auto damaged = read_wav_summary(test::riff_wave(
      test::fmt_chunk(f) + test::riff_chunk("data", test::samples(f, 480, [](std::uint32_t i) {
                                              return i % 2 ? std::numeric_limits<double>::quiet_NaN()
                                                           : std::numeric_limits<double>::infinity();
                                            }))));
  ASSERT_TRUE(damaged);
  for (auto p : damaged->peaks) EXPECT_EQ(p, 0);
}

// What is no sound, or a form no reader takes: no picture. Sizes that claim more than the file holds,
// and fields that disagree with the form, draw what is there.
TEST(WavReader, RefusesWhatIsNoSoundAndDrawsWhatADamagedOneHolds) {
  const WavSpec spec{2, 44100, 16};
  const std::string good = make_wav(spec, 1000);
  ASSERT_TRUE(read_wav_summary(good));
  const std::string data = test::riff_chunk("data", test::samples(spec, 100, [](auto) { return 0.5; }));
  auto with_fmt = [&](auto edit) {
    std::string fmt = test::fmt_chunk(spec);
    edit(fmt);
    return test::riff_wave(fmt + data);
  };
  auto set16 = [](std::string& s, std::size_t at, std::uint32_t v) {
    s[at] = char(v & 0xFF);
    s[at + 1] = char(v >> 8);
  };
  struct Case {
    const char* what;
    std::string bytes;
  };
  std::string riff_lies = good;
  riff_lies[4] = char(0xFF);
  std::string data_lies = good;
  data_lies[good.size() - 4000 - 3] = char(0x1F);  // data size 0x1FA0 of 0x0FA0
  std::string huge_chunk =
      test::riff_wave(test::fmt_chunk(spec) + std::string("junk\xFF\xFF\xFF\xFF", 8) + data);
  const Case cases[] = {
      {"empty", ""},
      {"not RIFF", "RIFX" + good.substr(4)},
      {"not WAVE", good.substr(0, 8) + "AVI " + good.substr(12)},
      {"a chunk claiming 4 GiB", huge_chunk},
      {"data before fmt", test::riff_wave(data + test::fmt_chunk(spec))},
      {"no data", test::riff_wave(test::fmt_chunk(spec))},
      {"two fmt chunks", test::riff_wave(test::fmt_chunk(spec) + test::fmt_chunk(spec) + data)},
      {"zero channels", with_fmt([&](std::string& f) { set16(f, 8 + 2, 0); })},
      {"rate 0", test::riff_wave(test::fmt_chunk({1, 0, 16}) + test::riff_chunk("data", "ab"))},
      {"ADPCM", with_fmt([&](std::string& f) { set16(f, 8, 2); })},
      {"16-bit float",
       test::riff_wave(test::fmt_chunk({1, 8000, 16, true}) + test::riff_chunk("data", "ab"))},
      {"fmt too short",
       test::riff_wave(test::riff_chunk("fmt ", test::fmt_chunk(spec).substr(8, 14)) + data)},
      {"extensible with another GUID",
       [&] {
         std::string f = test::fmt_chunk({2, 44100, 16, false, true});
         f[8 + 30] ^= 1;
         return test::riff_wave(f + data);
       }()},
  };
  for (const auto& c : cases) EXPECT_FALSE(read_wav_summary(c.bytes)) << c.what;

  const Case drawn[] = {
      {"RIFF size beyond the file", riff_lies},
      {"data size beyond the file", data_lies},
      {"block size lies", with_fmt([&](std::string& f) { set16(f, 8 + 12, 2); })},
      {"byte rate lies", with_fmt([&](std::string& f) { f[8 + 8] ^= 1; })},
      {"three channels", test::riff_wave(test::fmt_chunk({3, 8000, 16}) +
                                         test::riff_chunk("data", test::samples({3, 8000, 16}, 100,
                                                                                [](auto) { return 0.5; })))},
  };
  for (const auto& c : drawn) {
    auto wave = read_wav_summary(c.bytes);
    ASSERT_TRUE(wave) << c.what;
    EXPECT_EQ(wave->peaks.front(), 50) << c.what;
  }

  // Cut anywhere, a file never draws more than it holds: cut in its header it has no picture (or an
  // empty one, once the sample format is read), cut in its samples it draws the whole frames before the cut.
  const std::string small = make_wav(spec, 40);
  const std::size_t header = small.size() - 40 * 4;
  for (std::size_t n = 0; n < small.size(); ++n) {
    const auto summary = read_sound_summary(small.substr(0, n));
    if (n < header) {
      EXPECT_TRUE(!summary || std::get<WaveSummary>(*summary).seconds == 0) << n;
    } else if (summary) {
      EXPECT_LE(std::get<WaveSummary>(*summary).seconds * spec.rate, double(n - header) / 4 + 1e-9) << n;
    }
  }
}

TEST(MidiReader, NotesBecomeARollInThousandths) {
  auto roll = read_midi_summary(make_midi({{0, 96, 60}, {96, 96, 64}, {192, 192, 67}}, 384));
  ASSERT_TRUE(roll);
  ASSERT_EQ(roll->notes.size(), 3u);
  EXPECT_EQ(roll->notes[0].start, 0);
  EXPECT_EQ(roll->notes[0].length, 250);
  EXPECT_EQ(roll->notes[0].pitch, 60);
  EXPECT_EQ(roll->notes[1].start, 250);
  EXPECT_EQ(roll->notes[2].start, 500);
  EXPECT_EQ(roll->notes[2].length, 500);
  EXPECT_EQ(roll->notes[2].pitch, 67);
  EXPECT_EQ(summary_json(SoundSummary(*roll)),
            R"({"roll":{"notes":[[0,250,60],[250,250,64],[500,500,67]]}})");
}

TEST(MidiReader, TwoTracksMetaEventsAndHangingNotes) {
  // Format 1: a tempo track with meta events and a sysex, and a track whose last note never ends.
  std::string tempo = std::string("\x00\xFF\x51\x03\x07\xA1\x20", 7) +
                      std::string("\x00\xF0\x02\x7E\xF7", 5) + std::string("\x00\xFF\x2F\x00", 4);
  std::string notes = std::string("\x00\x90\x30\x40", 4) + std::string("\x60\x80\x30\x00", 4) +
                      std::string("\x00\x91\x40\x40", 4) + std::string("\x60\xFF\x2F\x00", 4);
  auto roll = read_midi_summary(test::midi_header(1, 2) + test::midi_track(tempo) + test::midi_track(notes));
  ASSERT_TRUE(roll);
  ASSERT_EQ(roll->notes.size(), 2u);
  EXPECT_EQ(roll->notes[0].pitch, 0x30);
  EXPECT_EQ(roll->notes[0].length, 500);  // 96 of 192 ticks
  EXPECT_EQ(roll->notes[1].pitch, 0x40);
  EXPECT_EQ(roll->notes[1].start, 500);
  EXPECT_EQ(roll->notes[1].length, 500);  // ends with its track

  // Many notes: the roll keeps the first ones.
  std::vector<test::MidiNote> many;
  for (std::uint32_t i = 0; i < 1000; ++i) many.push_back({i * 10, 5, std::uint8_t(40 + i % 40)});
  auto big = read_midi_summary(make_midi(many));
  ASSERT_TRUE(big);
  EXPECT_EQ(big->notes.size(), kMaxRollNotes);
}

TEST(MidiReader, RefusesWhatItCannotTrust) {
  const std::string good = make_midi({{0, 96, 60}, {96, 96, 62}}, 192);
  ASSERT_TRUE(read_midi_summary(good));
  auto track_of = [](std::string events) { return test::midi_header(0, 1) + test::midi_track(events); };
  std::string length_lies = good;
  length_lies[18] = char(0x01);  // the track length, 16 MiB more
  struct Case {
    const char* what;
    std::string bytes;
  };
  const Case cases[] = {
      {"no notes", track_of(std::string("\x00\xFF\x2F\x00", 4))},
      {"track length beyond the file", length_lies},
      {"header claims two tracks, has one", test::midi_header(1, 2) + good.substr(14)},
      {"format 2", test::midi_header(2, 1) + good.substr(14)},
      {"format 0 with two tracks", test::midi_header(0, 2) + good.substr(14) + good.substr(14)},
      {"header length 5", "MThd" + std::string("\0\0\0\x05", 4) + good.substr(8)},
      {"header length beyond the file", "MThd" + std::string("\x7F\0\0\x06", 4) + good.substr(8)},
      {"division 0", test::midi_header(0, 1, 0) + good.substr(14)},
      {"five-byte delta", track_of(std::string("\x81\x81\x81\x81\x01\x90\x3C\x40\x00\xFF\x2F\x00", 12))},
      {"data byte with the high bit", track_of(std::string("\x00\x90\xBC\x40\x00\xFF\x2F\x00", 8))},
      {"running status with nothing to run", track_of(std::string("\x00\x3C\x40\x00\xFF\x2F\x00", 7))},
      {"bytes after the end of track",
       track_of(std::string("\x00\x90\x3C\x40\x00\xFF\x2F\x00\x00\x90\x3C\x00", 12))},
      {"meta length beyond the track", track_of(std::string("\x00\x90\x3C\x40\x00\xFF\x01\x7F", 8))},
      {"sysex length beyond the track", track_of(std::string("\x00\x90\x3C\x40\x00\xF0\x7F", 7))},
      {"a real-time byte", track_of(std::string("\x00\x90\x3C\x40\x00\xF8\x00\xFF\x2F\x00", 10))},
      {"an event cut short", track_of(std::string("\x00\x90\x3C", 3))},
  };
  for (const auto& c : cases) EXPECT_FALSE(read_midi_summary(c.bytes)) << c.what;
  for (std::size_t n = 0; n < good.size(); ++n) EXPECT_FALSE(read_sound_summary(good.substr(0, n))) << n;
}

// Damaged bytes anywhere in either kind of file: the readers answer (a picture or none) and never
// read outside the file; the sanitizer build checks the second half of that.
TEST(SoundReaders, SurviveDamageAnywhere) {
  const std::string sources[] = {make_wav({2, 44100, 24}, 64),
                                 make_midi({{0, 10, 60}, {5, 10, 61}, {20, 3, 70}}, 40)};
  std::uint32_t seed = 12345;
  auto next = [&] {
    seed ^= seed << 13;
    seed ^= seed >> 17;
    seed ^= seed << 5;
    return seed;
  };
  int pictures = 0;
  for (const auto& source : sources) {
    for (int round = 0; round < 4000; ++round) {
      std::string bytes = source;
      const int edits = 1 + int(next() % 4);
      for (int e = 0; e < edits; ++e) bytes[next() % bytes.size()] = char(next());
      if (next() % 4 == 0) bytes.resize(next() % bytes.size());
      if (read_sound_summary(bytes)) ++pictures;
    }
  }
  EXPECT_GT(pictures, 0);  // damage in sample data still draws
}

// The download workers make pictures at once, and a file that is no sound makes libsndfile write its reason
// into one buffer for the whole process: under the thread sanitizer this is where a race would show.
TEST(SoundReaders, ManyThreadsReadAtOnceSoundsAndWhatIsNoSound) {
  const std::string sound = make_wav({2, 44100, 16}, 4410);
  const std::string nothing = "RIFF\x04\0\0\0WAVE" + std::string(64, 'x');
  std::vector<std::thread> workers;
  std::atomic<int> pictures{0};
  for (int t = 0; t < 4; ++t) {
    workers.emplace_back([&, t] {
      for (int i = 0; i < 50; ++i) {
        if (read_sound_summary((i + t) % 2 ? sound : nothing)) ++pictures;
      }
    });
  }
  for (auto& w : workers) w.join();
  EXPECT_EQ(pictures.load(), 100);
}

TEST(SoundReaders, OtherFormatsHaveNoPicture) {
  EXPECT_FALSE(read_sound_summary("fLaC\0\0\0\x22"));
  EXPECT_FALSE(read_sound_summary("ID3\x04\0\0\0\0\0\0"));
  EXPECT_FALSE(read_sound_summary("OggS"));
  EXPECT_FALSE(read_sound_summary(""));
}

TEST(SoundSummaryJson, WaveForm) {
  WaveSummary w;
  w.seconds = 1.5;
  w.peaks = {0, 50, 100};
  EXPECT_EQ(summary_json(SoundSummary(w)), R"({"wave":{"seconds":1.500,"peaks":[0,50,100]}})");
}

}  // namespace
}  // namespace porvik

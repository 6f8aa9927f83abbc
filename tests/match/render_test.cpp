/*
 * Feeds synthetic sounds through render and measures what comes out: the pitch of a sine from its
 * zero crossings, the timing of clicks from their onsets, and the loudest sample. Inputs are
 * generated as WAV bytes and read by read_audio_bytes, and most results are written with wav_bytes
 * and read again, so the sample form and the file code are checked along with the sound.
 * Cancelling and unreadable bytes are checked through the error text.
 */
#include "match/render.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <numbers>

#include "match/audio.h"
#include "support/sound_files.h"

namespace porvik::match {
namespace {

constexpr int kRate = 44100;

// A source file's bytes, as the tests' WAV writer makes them (not libsndfile), read by the core.
Audio source(const test::WavSpec& spec, std::uint32_t frames,
             const std::function<double(std::uint32_t)>& level) {
  const auto bytes =
      test::riff_wave(test::fmt_chunk(spec) + test::riff_chunk("data", test::samples(spec, frames, level)));
  auto audio = read_audio_bytes(bytes);
  EXPECT_TRUE(audio) << audio.error();
  // A helper that returns a value cannot use ASSERT, so a failed read is reported above and the
  // test goes on with an empty Audio.
  return audio.value_or(Audio{});
}

// What a listener gets: the copy written as a WAV file and read back.
Audio round_trip(const Audio& rendered) {
  auto bytes = wav_bytes(rendered);
  EXPECT_TRUE(bytes) << bytes.error();
  auto back = read_audio_bytes(bytes.value_or(""));
  EXPECT_TRUE(back) << back.error();
  return back.value_or(Audio{});
}

// The frequency of a steady tone in one channel, from its rising zero crossings (interpolated).
double frequency(const Audio& audio, std::size_t channel, std::size_t from, std::size_t to) {
  const auto at = [&](std::size_t i) {
    return double(audio.samples[i * std::size_t(audio.channels) + channel]);
  };
  // The first crossing only marks the start, so crossings counts whole periods between first and
  // last. Fewer than two crossings give a frequency of 0.
  double first = -1, last = -1;
  int crossings = 0;
  for (std::size_t i = from + 1; i < to; ++i) {
    if (at(i - 1) < 0 && at(i) >= 0) {
      // Places the crossing between two samples by a straight line: with -0.1 before and 0.3
      // after, it lies -0.1 / -0.4 = 0.25 of a sample past i - 1.
      const double t = double(i - 1) + at(i - 1) / (at(i - 1) - at(i));
      if (first < 0)
        first = t;
      else
        ++crossings;
      last = t;
    }
  }
  return crossings > 0 ? crossings * double(audio.sample_rate) / (last - first) : 0;
}

double peak(const Audio& audio) {
  double p = 0;
  for (float s : audio.samples) p = std::max(p, double(std::fabs(s)));
  return p;
}

TEST(Render, ShiftsPitchKeepingLengthChannelsAndForm) {
  // Each form pairs the WAV layout with the libsndfile subtype it must have when read and still
  // have after the round trip.
  const struct {
    test::WavSpec spec;
    int subtype;
  } forms[] = {
      {{1, kRate, 16}, SF_FORMAT_PCM_16},
      {{2, kRate, 24}, SF_FORMAT_PCM_24},
      {{2, 48000, 32, true}, SF_FORMAT_FLOAT},
  };
  for (const auto& form : forms) {
    SCOPED_TRACE(testing::Message() << form.spec.bits << " bits, " << form.spec.channels << " channels");
    const std::uint32_t frames = form.spec.rate;  // one second
    const Audio in = source(form.spec, frames, [&](std::uint32_t i) {
      return 0.5 * std::sin(2 * std::numbers::pi * 440.0 * i / form.spec.rate);
    });
    ASSERT_EQ(in.subtype, form.subtype);
    auto shifted = render(in, {.shift = 3});
    ASSERT_TRUE(shifted) << shifted.error();
    const Audio out = round_trip(*shifted);
    EXPECT_EQ(out.channels, int(form.spec.channels));
    EXPECT_EQ(out.sample_rate, int(form.spec.rate));
    EXPECT_EQ(out.subtype, form.subtype);
    EXPECT_EQ(out.frames(), frames);
    // Only the middle half is measured, away from any effects at the ends. 440 Hz up 3 semitones
    // is 440 * 2^(3/12) = 523.25 Hz; the 0.5 % tolerance is far below a semitone, which is about 6
    // %.
    for (std::size_t c = 0; c < std::size_t(out.channels); ++c)
      EXPECT_NEAR(frequency(out, c, frames / 4, frames * 3 / 4), 523.25, 523.25 * 0.005);
    EXPECT_LE(peak(out), 1.0);
  }
  // Down as well.
  const Audio in = source({1, kRate, 16}, kRate, [](std::uint32_t i) {
    return 0.5 * std::sin(2 * std::numbers::pi * 440.0 * i / kRate);
  });
  auto down = render(in, {.shift = -5});
  ASSERT_TRUE(down);
  // 440 * 2^(-5/12) = 329.63 Hz.
  EXPECT_NEAR(frequency(*down, 0, kRate / 4, kRate * 3 / 4), 329.63, 329.63 * 0.005);
}

// A click on every beat at 90 BPM: short 2 kHz bursts in silence.
Audio click_track(int beats, std::uint32_t channels, double bpm) {
  // Samples per beat, kept as a fraction so that rounding does not add up over the beats; at 90
  // BPM it is 60 * 44100 / 90 = 29,400.
  const double beat = 60.0 * kRate / bpm;
  const auto frames = std::uint32_t(std::llround(beats * beat));
  return source({channels, kRate, 16}, frames, [&](std::uint32_t i) {
    const double in_beat = std::fmod(double(i), beat);
    // A burst lasts 4 ms, about 176 samples or 8 periods of 2 kHz.
    if (in_beat >= 0.004 * kRate) return 0.0;
    return 0.8 * std::sin(2 * std::numbers::pi * 2000.0 * in_beat / kRate);
  });
}

// Where each click starts: the first sample past a third of the loudest, at least half a beat after
// the click before.
std::vector<double> click_times(const Audio& audio, double min_gap) {
  const double threshold = peak(audio) / 3;
  std::vector<double> times;
  double last = -1e9;
  for (std::size_t i = 0; i < audio.frames(); ++i) {
    if (std::fabs(audio.samples[i * std::size_t(audio.channels)]) < threshold) continue;
    // The gap, in samples, is measured from the start of the last accepted click, so the later
    // swings of the same burst are not counted as new clicks.
    if (double(i) - last < min_gap) continue;
    times.push_back(double(i) / audio.sample_rate);
    last = double(i);
  }
  return times;
}

TEST(Render, StretchesBeatByBeatSoTheClicksKeepTime) {
  // Covers faster and slower, with and without a pitch shift, in mono and stereo. 97.5 BPM gives a
  // beat that is not a whole number of samples.
  const struct {
    double from;
    double to;
    int shift;
    std::uint32_t channels;
  } cases[] = {{90, 124, 0, 2}, {90, 124, 3, 1}, {124, 90, 0, 1}, {120, 97.5, -4, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.from << " -> " << c.to << " BPM, shift " << c.shift);
    constexpr int kBeats = 16;  // four bars
    const Audio in = click_track(kBeats, c.channels, c.from);
    auto stretched = render(in, {.from_bpm = c.from, .to_bpm = c.to, .shift = c.shift});
    ASSERT_TRUE(stretched) << stretched.error();
    const Audio out = round_trip(*stretched);
    EXPECT_EQ(out.channels, int(c.channels));
    // Four bars at the new tempo, to the sample.
    EXPECT_EQ(out.frames(), std::size_t(std::llround(kBeats * 60.0 * kRate / c.to)));
    const double beat = 60.0 / c.to;
    const auto times = click_times(out, beat * kRate / 2);
    ASSERT_EQ(times.size(), std::size_t(kBeats));
    // Each click is compared with its absolute time, so a small error per beat would add up and
    // fail on the later ones. At 124 BPM, beat 15 is due at 15 * 60 / 124 = 7.258 s.
    for (int b = 0; b < kBeats; ++b) EXPECT_NEAR(times[std::size_t(b)], b * beat, 0.005) << "beat " << b;
    EXPECT_LE(peak(out), 1.0);
  }
}

TEST(Render, ACopyThatWouldClipIsTurnedDown) {
  // A full-scale square wave overshoots once its pitch moves.
  const Audio in = source({2, kRate, 16}, kRate, [](std::uint32_t i) { return (i / 50) % 2 ? 1.0 : -1.0; });
  // One plan only moves the pitch, the other changes the tempo too; both must keep the level in
  // range.
  for (const RenderPlan& plan :
       {RenderPlan{.shift = 5}, RenderPlan{.from_bpm = 100, .to_bpm = 130, .shift = -3}}) {
    auto out = render(in, plan);
    ASSERT_TRUE(out);
    // Measured on the rendered samples, before writing 16-bit data could cut an overshoot off. The
    // lower bound catches a copy turned down further than it needs to be.
    EXPECT_LE(peak(*out), 1.0);
    EXPECT_GT(peak(*out), 0.9);
  }
}

TEST(Render, StopsWhenCancelled) {
  const Audio in = click_track(8, 1, 90);
  // The callback asks to stop from its first call on, so no audio may come back, only the cancel
  // text.
  auto out = render(in, {.from_bpm = 90, .to_bpm = 124}, [] { return true; });
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error(), kCancelledText);
}

TEST(Render, UnreadableSoundsSayWhy) {
  // No bytes at all, a RIFF header with no chunks behind it, and plain text. The length 12 keeps
  // the zero bytes of the size field.
  for (const std::string& bytes :
       {std::string(), std::string("RIFF\x10\0\0\0WAVE", 12), std::string("not a sound")}) {
    auto audio = read_audio_bytes(bytes);
    ASSERT_FALSE(audio);
    EXPECT_TRUE(audio.error().starts_with("the sound cannot be read")) << audio.error();
  }
}

}  // namespace
}  // namespace porvik::match

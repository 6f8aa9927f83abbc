// match_bench: rendering a matched copy, as matched_sound does between reading the file and writing it.
//
//   render    an 8-bar stereo 44.1 kHz loop (drums and a bass line) from 90 to 124 BPM, +3 semitones, on
//             one thread; the median of several runs, and the fastest
//   shift     the same loop only shifted (+3), as a one-shot would be
//
// Goal: the stretched render in at most 150 ms. --smoke renders once; its figures mean nothing.
#include <sndfile.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <numbers>
#include <vector>

#include "match/render.h"

namespace porvik::bench {
namespace {

using Clock = std::chrono::steady_clock;

// Eight bars at 90 BPM: a kick on every beat, a hat between, a bass note per beat; both channels a
// little different.
match::Audio loop() {
  constexpr int kRate = 44100;
  const double beat = 60.0 * kRate / 90;
  const auto frames = std::size_t(std::llround(32 * beat));
  match::Audio audio{.channels = 2, .sample_rate = kRate, .subtype = SF_FORMAT_PCM_16, .samples = {}};
  audio.samples.resize(frames * 2);
  for (std::size_t i = 0; i < frames; ++i) {
    const double in_beat = std::fmod(double(i), beat) / kRate;
    const double half = std::fmod(double(i), beat / 2) / kRate;
    const int step = int(double(i) / beat) % 4;
    const double kick = 0.6 * std::exp(-in_beat * 30) * std::sin(2 * std::numbers::pi * 55 * in_beat);
    const double hat =
        0.1 * std::exp(-half * 80) * std::sin(double(i) * 1.7 + std::sin(double(i) * 0.31) * 9);
    const double bass = 0.25 * std::exp(-in_beat * 3) *
                        std::sin(2 * std::numbers::pi * (73.4 + 11 * step) * double(i) / kRate);
    audio.samples[i * 2] = float(kick + hat + bass);
    audio.samples[i * 2 + 1] = float(kick - hat + bass * 0.9);
  }
  return audio;
}

double milliseconds(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

int run(bool smoke) {
  const match::Audio source = loop();
  std::printf("an 8-bar stereo 44.1 kHz loop at 90 BPM: %zu frames (%.2f s)\n", source.frames(),
              double(source.frames()) / source.sample_rate);
  const int rounds = smoke ? 1 : 9;
  bool ok = true;
  const struct {
    const char* name;
    match::RenderPlan plan;
    bool goal;
  } cases[] = {{"render 90 -> 124 BPM, +3", {.from_bpm = 90, .to_bpm = 124, .shift = 3}, true},
               {"shift +3 only", {.shift = 3}, false}};
  for (const auto& c : cases) {
    std::vector<double> times;
    for (int r = 0; r < rounds; ++r) {
      const auto start = Clock::now();
      auto out = match::render(source, c.plan);
      times.push_back(milliseconds(Clock::now() - start));
      if (!out) {
        std::printf("  FAILED: %s\n", out.error().c_str());
        return 1;
      }
    }
    std::sort(times.begin(), times.end());
    const double median = times[times.size() / 2];
    const bool missed = c.goal && !smoke && median > 150;
    ok = ok && !missed;
    std::printf("%s: median %.1f ms, fastest %.1f ms%s\n", c.name, median, times.front(),
                missed ? "  (goal 150 ms missed)" : "");
  }
  return ok ? 0 : 1;
}

}  // namespace
}  // namespace porvik::bench

int main(int argc, char** argv) {
  const bool smoke = argc > 1 && std::strcmp(argv[1], "--smoke") == 0;
  return porvik::bench::run(smoke);
}

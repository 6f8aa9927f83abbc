#include "match/render.h"

#include <soundtouch/SoundTouch.h>

#include <algorithm>
#include <cmath>

namespace porvik::match {

namespace {

static_assert(std::is_same_v<soundtouch::SAMPLETYPE, float>, "SoundTouch is built for float samples");

// Feeding goes in pieces of this many frames.
constexpr std::size_t kFeedFrames = 4096;
// How far past a piece's end its mirror goes at least (the pipeline's look-ahead is well under this).
constexpr std::size_t kMirrorFrames = 8192;

// One SoundTouch pipeline, used again for every piece of a render.
class Stretcher {
 public:
  Stretcher(const Audio& source, int shift, const Cancelled& cancelled)
      : source_(source), cancelled_(cancelled) {
    touch_.setChannels(static_cast<unsigned>(source.channels));
    touch_.setSampleRate(static_cast<unsigned>(source.sample_rate));
    touch_.setPitchSemiTones(shift);
    // The quick search of the best overlap keeps a render within its time; the difference cannot be
    // heard on loops.
    touch_.setSetting(SETTING_USE_QUICKSEEK, 1);
  }

  // `want` frames into `out`, made from the source's frames [from, to) at `tempo` (2 is twice as fast).
  // The pipeline looks ahead of where it is, so it is fed on past `to` with the piece's own end
  // mirrored: what comes after the piece (the next beat's attack) never shows up early in it, and the
  // sound carries on across the end instead of falling silent.
  // False when the render was cancelled meanwhile.
  [[nodiscard]] bool run(std::size_t from, std::size_t to, double tempo, std::size_t want, float* out) {
    const std::size_t channels = std::size_t(source_.channels);
    touch_.clear();
    touch_.setTempo(tempo);
    const std::size_t length = to - from;
    const std::size_t mirror = std::min(length, std::size_t(double(want) * tempo) / 2 + kMirrorFrames);
    std::size_t got = 0;
    std::size_t fed = 0;  // of the piece, then of its mirror
    bool flushed = false;
    std::vector<float>& back = mirrored_;
    while (got < want) {
      got += touch_.receiveSamples(out + got * channels, static_cast<unsigned>(want - got));
      if (got >= want || flushed) break;
      if (cancelled_ && cancelled_()) return false;
      if (fed < length) {
        const std::size_t n = std::min(kFeedFrames, length - fed);
        touch_.putSamples(source_.samples.data() + (from + fed) * channels, static_cast<unsigned>(n));
        fed += n;
      } else if (fed < length + mirror) {
        const std::size_t n = std::min(kFeedFrames, length + mirror - fed);
        back.resize(n * channels);
        for (std::size_t i = 0; i < n; ++i) {
          const std::size_t at = to - 1 - (fed - length + i);
          std::copy_n(source_.samples.data() + at * channels, channels, back.data() + i * channels);
        }
        touch_.putSamples(back.data(), static_cast<unsigned>(n));
        fed += n;
      } else {
        touch_.flush();
        flushed = true;
      }
    }
    std::fill(out + got * channels, out + want * channels, 0.0f);
    return true;
  }

 private:
  const Audio& source_;
  const Cancelled& cancelled_;
  soundtouch::SoundTouch touch_;
  std::vector<float> mirrored_;
};

void turn_down_to_full_scale(std::vector<float>& samples) {
  float peak = 0;
  for (float s : samples) peak = std::max(peak, std::fabs(s));
  if (peak <= 1.0f) return;
  const float gain = 1.0f / peak;
  for (float& s : samples) s = std::clamp(s * gain, -1.0f, 1.0f);
}

}  // namespace

std::expected<Audio, std::string> render(const Audio& source, const RenderPlan& plan,
                                         const Cancelled& cancelled) {
  if (source.channels < 1 || source.sample_rate < 1)
    return std::unexpected(std::string("the file holds no sound"));
  Audio out;
  out.channels = source.channels;
  out.sample_rate = source.sample_rate;
  out.subtype = source.subtype;
  const std::size_t channels = std::size_t(source.channels);
  const std::size_t frames = source.frames();
  Stretcher stretcher(source, plan.shift, cancelled);

  if (!plan.stretches()) {
    out.samples.resize(frames * channels);
    if (!stretcher.run(0, frames, 1.0, frames, out.samples.data()))
      return std::unexpected(std::string(kCancelledText));
    turn_down_to_full_scale(out.samples);
    return out;
  }

  // Beat by beat: a whole-file stretch lets the beats drift by several milliseconds. Each beat of the
  // source is stretched on its own and placed where the new tempo puts that beat; it runs on for a
  // short cross-fade into the next, so the joins are not heard.
  const double from = *plan.from_bpm;
  const double to = *plan.to_bpm;
  const double tempo = to / from;
  const double source_beat = 60.0 * source.sample_rate / from;
  const double target_beat = 60.0 * source.sample_rate / to;
  const std::size_t total = stretched_frames(frames, from, to);
  const std::size_t fade = std::size_t(source.sample_rate / 400);  // 2.5 ms
  out.samples.assign(total * channels, 0.0f);

  std::vector<float> piece;
  std::vector<float> tail;  // the previous beat's run-on, to fade out under this one
  for (std::size_t beat = 0;; ++beat) {
    const auto s0 = std::size_t(std::llround(double(beat) * source_beat));
    if (s0 >= frames) break;
    const auto s1 = std::min(frames, std::size_t(std::llround(double(beat + 1) * source_beat)));
    const auto o0 = std::min(total, std::size_t(std::llround(double(beat) * target_beat)));
    const bool last = std::llround(double(beat + 1) * source_beat) >= std::llround(double(frames));
    const std::size_t o1 =
        last ? total : std::min(total, std::size_t(std::llround(double(beat + 1) * target_beat)));
    if (o1 <= o0) continue;
    const std::size_t length = o1 - o0;
    const std::size_t run_on = last ? 0 : fade;
    piece.resize((length + run_on) * channels);
    if (!stretcher.run(s0, last ? frames : s1, tempo, length + run_on, piece.data()))
      return std::unexpected(std::string(kCancelledText));

    float* at = out.samples.data() + o0 * channels;
    const std::size_t faded = std::min(tail.size() / channels, length);
    for (std::size_t i = 0; i < faded; ++i) {
      const float in = float((double(i) + 0.5) / double(faded));
      for (std::size_t c = 0; c < channels; ++c)
        at[i * channels + c] = tail[i * channels + c] * (1 - in) + piece[i * channels + c] * in;
    }
    std::copy(piece.begin() + std::ptrdiff_t(faded * channels),
              piece.begin() + std::ptrdiff_t(length * channels), at + faded * channels);
    tail.assign(piece.begin() + std::ptrdiff_t(length * channels), piece.end());
    if (last) break;
  }
  turn_down_to_full_scale(out.samples);
  return out;
}

}  // namespace porvik::match

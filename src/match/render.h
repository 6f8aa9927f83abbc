#pragma once

#include <cmath>
#include <expected>
#include <functional>
#include <optional>
#include <string>

#include "match/audio.h"

namespace porvik::match {

// What to do to a sound: stretch it from its tempo to another (both in BPM, pitch kept), shift its
// pitch by whole semitones (length kept), or both.
struct RenderPlan {
  std::optional<double> from_bpm;
  std::optional<double> to_bpm;
  int shift = 0;

  bool stretches() const {
    return from_bpm && to_bpm && *from_bpm > 0 && *to_bpm > 0 && *from_bpm != *to_bpm;
  }
  bool changes() const { return stretches() || shift != 0; }
};

// Asked between steps of a render; true ends it with kCancelledText.
using Cancelled = std::function<bool()>;
inline constexpr auto kCancelledText = "a newer request took its place";

// The frames a sound of `frames` has once stretched from `from_bpm` to `to_bpm`: as many bars at the
// new tempo, to the sample.
inline std::size_t stretched_frames(std::size_t frames, double from_bpm, double to_bpm) {
  return std::size_t(std::llround(double(frames) * from_bpm / to_bpm));
}

// Renders the plan: same channels and rate. A stretched sound is rendered beat by beat, each beat
// starting where the new tempo puts it, so its beats keep time and its length is exact; a shifted
// one keeps its length. A result that would go beyond full scale is turned down as a whole.
[[nodiscard]] std::expected<Audio, std::string> render(const Audio& source, const RenderPlan& plan,
                                                       const Cancelled& cancelled = {});

}  // namespace porvik::match

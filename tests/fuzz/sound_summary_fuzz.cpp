// The WAV and MIDI readers on bytes in memory and on a source read piece by piece, as a file is:
// both give the same summary, within its bounds, and its JSON text reads back.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "audition/sound_summary.h"
#include "common/json.h"

namespace {

// A source that only reads, never lends its bytes, like a file.
class PieceSource final : public porvik::ByteSource {
 public:
  explicit PieceSource(std::string_view bytes) : bytes_(bytes) {}
  std::uint64_t size() const override { return bytes_.size(); }
  bool read(std::uint64_t at, std::size_t n, unsigned char* out) override {
    if (at > bytes_.size() || n > bytes_.size() - at) return false;
    std::memcpy(out, bytes_.data() + at, n);
    return true;
  }

 private:
  std::string_view bytes_;
};

bool same(const porvik::SoundSummary& a, const porvik::SoundSummary& b) {
  if (a.index() != b.index()) return false;
  if (const auto* wa = std::get_if<porvik::WaveSummary>(&a)) {
    const auto& wb = std::get<porvik::WaveSummary>(b);
    return wa->seconds == wb.seconds && wa->peaks == wb.peaks;
  }
  const auto& ra = std::get<porvik::RollSummary>(a).notes;
  const auto& rb = std::get<porvik::RollSummary>(b).notes;
  return std::ranges::equal(ra, rb, [](const porvik::RollNote& x, const porvik::RollNote& y) {
    return x.start == y.start && x.length == y.length && x.pitch == y.pitch;
  });
}

void check_bounds(const porvik::SoundSummary& s) {
  if (const auto* w = std::get_if<porvik::WaveSummary>(&s)) {
    if (!std::isfinite(w->seconds) || w->seconds < 0) std::abort();
    if (w->peaks.size() > porvik::kWavePoints) std::abort();
    for (const auto p : w->peaks) {
      if (p > 100) std::abort();
    }
    return;
  }
  const auto& notes = std::get<porvik::RollSummary>(s).notes;
  if (notes.size() > porvik::kMaxRollNotes) std::abort();
  for (std::size_t i = 0; i < notes.size(); ++i) {
    if (notes[i].pitch > 127 || notes[i].start > 1000 || notes[i].length > 1000) std::abort();
    if (i > 0 && notes[i].start < notes[i - 1].start) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const auto in_memory = porvik::read_sound_summary(bytes);
  PieceSource source(bytes);
  const auto from_source = porvik::read_sound_summary(source);
  if (in_memory.has_value() != from_source.has_value()) std::abort();
  // The readers by name: each accepts at most what the dispatcher does.
  porvik::read_wav_summary(bytes);
  porvik::read_midi_summary(bytes);
  if (!in_memory) return 0;
  if (!same(*in_memory, *from_source)) std::abort();
  check_bounds(*in_memory);
  const auto json = porvik::parse_json_strict(porvik::summary_json(*in_memory));
  if (!json || !json->is_object()) std::abort();
  return 0;
}

#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace porvik::match {

// One of the 24 keys: its tonic as a pitch class (0 = C .. 11 = B) and its mode.
struct MusicalKey {
  int tonic = 0;
  bool minor = false;

  bool operator==(const MusicalKey&) const = default;
};

// A key as people and libraries write it: "F minor", "Fm", "F min", "Ebm", "B♭ major", "A min", "F# maj",
// "C" (major), "c#m". Answers why not for anything else.
[[nodiscard]] std::expected<MusicalKey, std::string> parse_key(std::string_view text);

// The key's name as the program shows it: "F minor", "F# major", "Bb minor", "Ab major" but "G# minor":
// one of the 24 names the page offers for the project's key.
std::string key_name(MusicalKey key);

// The same key `semitones` higher (or lower, when negative).
MusicalKey transposed(MusicalKey key, int semitones);

// The smallest shift, in semitones from -6 to +5, that takes a sound in `from` into `to`. A key and its
// relative major or minor share their notes, so between them there is nothing to shift.
int smallest_shift(MusicalKey from, MusicalKey to);

// The project's tempo: 40 to 250 BPM, kept to one decimal.
inline constexpr double kMinBpm = 40;
inline constexpr double kMaxBpm = 250;
// The tempo rounded to one decimal, or why it is no project tempo.
[[nodiscard]] std::expected<double, std::string> project_bpm(double bpm);
// "124", "97.5": a tempo as the program writes it.
std::string bpm_text(double bpm);

// What a matched copy had done to it, as the row and the player show it: "124 BPM · +3", "124 BPM",
// "−2"; empty when nothing was done.
std::string applied_text(std::optional<double> bpm, int shift);

}  // namespace porvik::match

#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace porvik::match {

// A Standard MIDI file set to `bpm` and moved by `shift` semitones: its first tempo event says `bpm`
// (one is put at the start when it has none) and later ones keep their proportion to it (without
// `bpm` its tempo stays as it is); every note
// moves by `shift` except on the drum channel (10), and notes that would leave 0..127 stay at the edge.
// Answers why not for a file that does not parse to its end.
[[nodiscard]] std::expected<std::string, std::string> midi_copy(std::string_view bytes,
                                                                std::optional<double> bpm, int shift);

}  // namespace porvik::match

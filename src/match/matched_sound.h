#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "match/keys.h"
#include "match/midi_render.h"
#include "match/render.h"
#include "store/records.h"

namespace porvik::match {

// Every failure to match reads "Can't match this sound: {why}".
std::string cannot_match_text(std::string_view why);
// A MIDI file that cannot be heard, not matching, reads "This MIDI file cannot be played: {why}".
std::string cannot_play_text(std::string_view why);

// The project a sound is matched to.
struct ProjectTarget {
  double bpm = 120;
  std::optional<MusicalKey> key;
};

// What matching a sound does: its tempo from and to (loops and other sounds with a tempo, never
// one-shots) and its shift (a sound with a key, when the project has one), or why it cannot.
[[nodiscard]] std::expected<RenderPlan, std::string> plan_for(const ManifestFile& sound,
                                                              const ProjectTarget& project);

// The name a copy is dragged by: the sound's name with its tempo and key after the match
// ("Dusty Keys 03 (124 BPM, F minor).wav"), made safe as a file name.
std::string copy_name(const ManifestFile& sound, const RenderPlan& plan, std::string_view extension);

// The copy a page plays and drags: its path (the sound's own file when nothing applies), its name,
// the tempo it was stretched to, its shift, and "124 BPM · +3".
struct MatchedSound {
  std::filesystem::path path;
  std::string name;
  std::optional<double> bpm;
  int shift = 0;
  std::string applied;
};

// Matches one synced sound: from the copies cache, or rendered now from its file and kept there (the
// oldest copies going beyond `cap`). Errors read as cannot_match_text.
[[nodiscard]] std::expected<MatchedSound, std::string> match_sound(const LocalFile& sound,
                                                                   const ProjectTarget& project,
                                                                   const std::filesystem::path& cache_dir,
                                                                   std::uint64_t cap,
                                                                   const Cancelled& cancelled = {});

// A MIDI file made audible: rendered by `synth` at the project's tempo and key when `project` is given
// (as its matched copy would play), else as it is; kept in the copies cache like a matched copy. Errors
// read as cannot_match_text when matching, else as cannot_play_text.
[[nodiscard]] std::expected<MatchedSound, std::string> midi_sound(
    const LocalFile& sound, const std::optional<ProjectTarget>& project, const MidiSynth& synth,
    const std::filesystem::path& cache_dir, std::uint64_t cap, const Cancelled& cancelled = {});

}  // namespace porvik::match

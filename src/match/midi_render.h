#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "match/audio.h"

namespace porvik::match {

// A General MIDI synthesizer on this computer: FluidSynth's program and a General MIDI SoundFont.
struct MidiSynth {
  std::filesystem::path program;
  std::filesystem::path sound_font;
};

// The SoundFonts looked for, best first: the small TimGM6mb (it loads in a fraction of the time of the
// large ones, which a preview waits for), then whatever Debian's default General MIDI SoundFont is.
std::vector<std::filesystem::path> general_midi_sound_fonts();

// The synthesizer MIDI previews are rendered with: `fluidsynth` on the program search path and the
// first of `sound_fonts` that is there; nullopt when either is missing (MIDI files then cannot be heard).
std::optional<MidiSynth> find_midi_synth(
    const std::vector<std::filesystem::path>& sound_fonts = general_midi_sound_fonts());

// Renders a Standard MIDI file's bytes to sound: stereo, 44.1 kHz, float; ended shortly after its last
// audible sample (the synthesizer goes on rendering silence for seconds), and brought to a steady level
// with room to spare. Its work files go in `work_dir` and are removed, whatever the outcome.
[[nodiscard]] std::expected<Audio, std::string> render_midi(std::string_view midi, const MidiSynth& synth,
                                                            const std::filesystem::path& work_dir);

}  // namespace porvik::match

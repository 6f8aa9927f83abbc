#pragma once

// Musical patterns of the demo library as note lists, and their rendering to audio. A loop and the
// MIDI clip of the same name come from the same notes, so they match.

#include <cstdint>
#include <vector>

#include "synth_audio.h"
#include "synth_midi.h"

namespace porvik::standin::synth {

// General MIDI drum notes the patterns use.
inline constexpr int kKick = 36, kRim = 37, kSnare = 38, kClap = 39, kClosedHat = 42, kTom = 45,
                     kOpenHat = 46, kShaker = 70;

enum class Groove { BoomBap, Pop, FourOnFloor, House, Breaks, Trap, Shaker, RimToms };
std::vector<MidiNote> drum_pattern(Groove groove, int bars);

// Chords follow i-VI-III-VII in minor keys and I-V-vi-IV in major ones, one chord a bar.
std::vector<MidiNote> bass_line(const Key& key, int style, int bars);
std::vector<MidiNote> chord_part(const Key& key, int style, int bars);
std::vector<MidiNote> pad_part(const Key& key, int bars);
std::vector<MidiNote> melody(const Key& key, std::uint32_t seed, int bars);

enum class Voice { Drums, Bass, Keys, Pad, Lead };
// Renders the notes at `bpm` into a buffer exactly `bars` long.
Buffer render(const std::vector<MidiNote>& notes, Voice voice, double bpm, int bars);
// Adds `b` into `a` (same length).
void mix_into(Buffer& a, const Buffer& b, double gain);

}  // namespace porvik::standin::synth

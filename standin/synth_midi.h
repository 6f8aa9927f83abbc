#pragma once

// Standard MIDI Files for the stand-in's demo library: format 0, one track, 480 ticks per quarter.

#include <string>
#include <string_view>
#include <vector>

#include "synth_audio.h"

namespace porvik::standin::synth {

struct MidiNote {
  int start_16th;  // position in sixteenth notes from the start
  int length_16th;
  int note;  // MIDI note number
  int velocity;
};

// A clip with its name, tempo, 4/4 time signature, key signature (when `key` is given), the program
// on its channel (channel 10, index 9, plays drums) and the notes; it lasts exactly `bars` bars.
std::string midi_file(std::string_view name, int bpm, const Key* key, int bars, int channel, int program,
                      std::vector<MidiNote> notes);

}  // namespace porvik::standin::synth

#pragma once

// Sound synthesis for the stand-in's demo library. Every step uses only +, -, * and / on doubles
// and an integer noise source (no libm), so the same build renders the same bytes on every machine
// and the library's hashes never drift.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace porvik::standin::synth {

inline constexpr int kSampleRate = 22050;

// A musical key: tonic as a pitch class (C = 0) and mode.
struct Key {
  int tonic = 9;
  bool minor = true;

  std::string text() const;  // "A min", "F# maj"
  // The MIDI note of scale degree `degree` (0-based, may exceed 6) above the tonic in `octave`.
  int note(int degree, int octave) const;
};

// A mono buffer the parts below mix into.
using Buffer = std::vector<double>;

// Seconds per sixteenth note at `bpm`, and a buffer long enough for `bars` of 4/4.
double sixteenth(double bpm);
Buffer bars_buffer(double bpm, int bars);

// Deterministic building blocks.
double sine(double cycles);  // sin(2*pi*cycles)
double note_hz(int midi_note);
double decay_factor(double seconds);  // per-sample multiplier that falls to about 1/e after `seconds`

// Single hits, mixed into `out` starting at `at` seconds.
enum class Drum { Kick, Snare, ClosedHat, OpenHat, Clap, Tom, Rim, Shaker };
void drum(Buffer& out, double at, Drum kind, double gain, std::uint32_t seed);
// A plucked bass note and an electric-piano-like note.
void bass_note(Buffer& out, double at, double length, int midi_note, double gain);
void keys_note(Buffer& out, double at, double length, int midi_note, double gain);
// A slow pad note with a tape-like wobble, and a bright lead note.
void pad_note(Buffer& out, double at, double length, int midi_note, double gain);
void lead_note(Buffer& out, double at, double length, int midi_note, double gain);
// Sparse vinyl crackle and hiss over the whole buffer.
void crackle(Buffer& out, double gain, std::uint32_t seed);

// Scales to a peak of about -1 dBFS (silence stays silence).
void normalise(Buffer& samples);

// 16-bit PCM mono WAV with the sound's name in a LIST/INFO chunk.
std::string wav_file(const Buffer& samples, std::string_view title);

}  // namespace porvik::standin::synth

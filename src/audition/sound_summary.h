#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace porvik {

// How many columns a waveform has, and how many notes a piano roll keeps at most.
inline constexpr std::size_t kWavePoints = 240;
inline constexpr std::size_t kMaxRollNotes = 400;

// A sound's waveform: the loudest sample of each column (0 silent .. 100 full scale, both channels).
struct WaveSummary {
  double seconds = 0;
  std::vector<std::uint8_t> peaks;
};

// A MIDI file's notes; times in thousandths of the file's length, pitches as MIDI note numbers.
struct RollNote {
  std::uint16_t start = 0;
  std::uint16_t length = 0;
  std::uint8_t pitch = 0;
};
struct RollSummary {
  std::vector<RollNote> notes;  // in order of start, at most kMaxRollNotes
};

using SoundSummary = std::variant<WaveSummary, RollSummary>;

// Where a reader's bytes come from: a file is read piece by piece, so a stem of a gigabyte needs no
// gigabyte of memory.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  virtual std::uint64_t size() const = 0;
  // Exactly `n` bytes at `at` into `out`, or false (outside the source, or the system could not read).
  virtual bool read(std::uint64_t at, std::size_t n, unsigned char* out) = 0;
  // The bytes in place, for a source that holds them all; null otherwise.
  virtual const unsigned char* view(std::uint64_t /*at*/, std::size_t /*n*/) { return nullptr; }
};

// MIDI files larger than this have no picture: they are read whole.
inline constexpr std::uint64_t kMaxMidiBytes = 16 << 20;

// The strict readers: a file's bytes in, a summary out, or nothing for a file that is malformed,
// truncated, claims more than it holds, or is in a form they do not read. They never read outside
// `bytes` and every loop advances through it, so no input makes them crash or spin.
//
// WAV: RIFF/WAVE, a "fmt " chunk before "data", PCM 16, 24 or 32 bits or 32-bit float (plain or
// WAVE_FORMAT_EXTENSIBLE), one or two channels, any rate; block size and byte rate must agree with
// the format and every chunk must lie inside the file.
std::optional<WaveSummary> read_wav_summary(ByteSource& source);
std::optional<WaveSummary> read_wav_summary(std::string_view bytes);
// Standard MIDI file, format 0 or 1: every track chunk must parse to its exact end.
std::optional<RollSummary> read_midi_summary(std::string_view bytes);
// By the first bytes: RIFF for WAV, MThd for MIDI; anything else has no summary.
std::optional<SoundSummary> read_sound_summary(ByteSource& source);
std::optional<SoundSummary> read_sound_summary(std::string_view bytes);

// Compact JSON text: {"wave":{"seconds":1.5,"peaks":[..]}} or {"roll":{"notes":[[start,length,pitch],..]}}.
std::string summary_json(const SoundSummary& summary);

}  // namespace porvik

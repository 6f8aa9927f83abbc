#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

namespace porvik::match {

// A sound in memory: interleaved samples from -1 to 1, and the form it came in, which a copy keeps.
struct Audio {
  int channels = 0;
  int sample_rate = 0;
  // libsndfile's subtype of the source (16-, 24-, 32-bit PCM, float): a copy is written in the same.
  int subtype = 0;
  std::vector<float> samples;

  std::size_t frames() const { return channels > 0 ? samples.size() / std::size_t(channels) : 0; }
};

// libsndfile's subtype of 16-bit PCM (SF_FORMAT_PCM_16), for callers that do not include its header.
inline constexpr int kPcm16 = 0x0002;

// Reads a sound file (WAV, AIFF, FLAC: whatever libsndfile reads) whole, or says why not.
[[nodiscard]] std::expected<Audio, std::string> read_audio(const std::filesystem::path& file);
// The same, from a file's bytes (kept by the reader while it reads, so a caller done with them moves them
// in).
[[nodiscard]] std::expected<Audio, std::string> read_audio_bytes(std::string bytes);

// The bytes of a WAV file holding `audio` in its subtype (24-bit PCM when libsndfile cannot write the
// source's own into WAV). Samples beyond full scale are the caller's to avoid; here they are clipped.
[[nodiscard]] std::expected<std::string, std::string> wav_bytes(const Audio& audio);

}  // namespace porvik::match

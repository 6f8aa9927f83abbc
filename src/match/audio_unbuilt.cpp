// A build without SoundTouch and libsndfile (Windows until they are built for it): sounds are not
// read, rendered or written, so matching a WAV says so; keys, the project setup and MIDI copies work.
#include "match/audio.h"
#include "match/render.h"

namespace porvik::match {

namespace {

constexpr auto kUnbuilt = "this version cannot change audio files";

}  // namespace

std::expected<Audio, std::string> read_audio(const std::filesystem::path&) {
  return std::unexpected(std::string(kUnbuilt));
}

std::expected<Audio, std::string> read_audio_bytes(std::string_view) {
  return std::unexpected(std::string(kUnbuilt));
}

std::expected<std::string, std::string> wav_bytes(const Audio&) {
  return std::unexpected(std::string(kUnbuilt));
}

std::expected<Audio, std::string> render(const Audio&, const RenderPlan&, const Cancelled&) {
  return std::unexpected(std::string(kUnbuilt));
}

}  // namespace porvik::match

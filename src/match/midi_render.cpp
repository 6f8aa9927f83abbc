#include "match/midi_render.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <system_error>

#include "platform/files.h"
#include "platform/process.h"

namespace porvik::match {

namespace fs = std::filesystem;

namespace {

constexpr int kRate = 44100;
// Below this, against the loudest sample (-60 dB), a tail counts as died away.
constexpr float kAudible = 0.001f;
// A rendered tail is faded out over this long after its last audible sample.
constexpr double kFadeSeconds = 0.02;
// The loudest sample of a render is brought to this (about -3 dBFS): General MIDI synthesizers play
// quietly by default, and a loud chord must not clip.
constexpr float kLevel = 0.7f;

#ifndef _WIN32
std::optional<fs::path> on_search_path(std::string_view name) {
  const auto search = platform::environment_variable("PATH");
  if (!search) return std::nullopt;
  std::string_view rest = *search;
  while (!rest.empty()) {
    const auto colon = rest.find(':');
    const std::string_view folder = rest.substr(0, colon);
    rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
    if (folder.empty()) continue;  // the current folder is never searched
    fs::path candidate = path_from_text(folder) / path_from_text(name);
    std::error_code ec;
    if (fs::is_regular_file(candidate, ec)) return candidate;
  }
  return std::nullopt;
}
#endif

// Work files of one render, removed when it ends.
struct WorkFiles {
  fs::path midi;
  fs::path wav;
  ~WorkFiles() {
    std::error_code ec;
    fs::remove(midi, ec);
    fs::remove(wav, ec);
  }
};

WorkFiles work_files(const fs::path& work_dir) {
  static std::atomic<unsigned> counter{0};
  const std::string stem =
      ".midi-" + std::to_string(platform::process_id()) + "-" + std::to_string(++counter);
  return {work_dir / (stem + ".mid"), work_dir / (stem + ".wav")};
}

// Ends the sound shortly after its last audible frame, fades that end, and sets its level.
[[nodiscard]] std::expected<Audio, std::string> finish(Audio audio) {
  float peak = 0;
  for (float s : audio.samples) peak = std::max(peak, std::abs(s));
  if (peak <= 0 || !std::isfinite(peak)) return std::unexpected(std::string("the MIDI file plays no note"));
  const auto channels = std::size_t(audio.channels);
  std::size_t last = 0;
  for (std::size_t i = audio.samples.size(); i-- > 0;) {
    if (std::abs(audio.samples[i]) > peak * kAudible) {
      last = i / channels;
      break;
    }
  }
  const auto fade = std::size_t(kFadeSeconds * audio.sample_rate);
  const std::size_t frames = std::min(audio.frames(), last + 1 + fade);
  audio.samples.resize(frames * channels);
  const float gain = kLevel / peak;
  for (std::size_t f = 0; f < frames; ++f) {
    const float tail = f > last ? float(frames - f) / float(fade + 1) : 1.0f;
    for (std::size_t c = 0; c < channels; ++c) audio.samples[f * channels + c] *= gain * tail;
  }
  audio.subtype = kPcm16;  // a preview: half the bytes of float, and every player reads it
  return audio;
}

}  // namespace

std::vector<fs::path> general_midi_sound_fonts() {
  return {"/usr/share/sounds/sf2/TimGM6mb.sf2", "/usr/share/sounds/sf2/default-GM.sf2",
          "/usr/share/sounds/sf3/default-GM.sf3"};
}

std::optional<MidiSynth> find_midi_synth(const std::vector<fs::path>& sound_fonts) {
#ifdef _WIN32
  // The Windows build does not bring a synthesizer: MIDI files there are dragged, not heard.
  (void)sound_fonts;
  return std::nullopt;
#else
  // FluidSynth runs as a program of its own, not as a library in this process: Debian's build of the
  // library links GNU Readline, whose licence this program cannot take on.
  auto program = on_search_path("fluidsynth");
  if (!program) return std::nullopt;
  for (const auto& font : sound_fonts) {
    std::error_code ec;
    if (fs::is_regular_file(font, ec)) return MidiSynth{*program, font};
  }
  return std::nullopt;
#endif
}

std::expected<Audio, std::string> render_midi(std::string_view midi, const MidiSynth& synth,
                                              const fs::path& work_dir) {
  const WorkFiles work = work_files(work_dir);
  {
    auto out = OutputFile::open(work.midi, OutputFile::Mode::Truncate);
    if (!out) return std::unexpected(out.error());
    if (auto wrote = out->write(midi); !wrote) return std::unexpected(wrote.error());
    if (auto closed = out->close(); !closed) return std::unexpected(closed.error());
  }
  // No MIDI input, no shell, no messages; rendered as fast as it goes into a float WAV file.
  auto ran = platform::run_captured(
      synth.program, {"-n", "-i", "-q", "-r", std::to_string(kRate), "-O", "float", "-T", "wav", "-F",
                      path_to_utf8(work.wav), path_to_utf8(synth.sound_font), path_to_utf8(work.midi)});
  if (!ran) return std::unexpected("the synthesizer could not be started (" + ran.error() + ")");
  std::error_code ec;
  if (ran->exit_code != 0 || !fs::is_regular_file(work.wav, ec)) {
    std::string why = ran->err.empty() ? ran->out : ran->err;
    while (!why.empty() && (why.back() == '\n' || why.back() == '\r')) why.pop_back();
    return std::unexpected("the synthesizer could not play it" + (why.empty() ? "" : " (" + why + ")"));
  }
  auto audio = read_audio(work.wav);
  if (!audio) return std::unexpected(audio.error());
  return finish(std::move(*audio));
}

}  // namespace porvik::match

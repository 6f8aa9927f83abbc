/*
 * Turns a synced sound into a copy that fits a project's tempo and key, or makes a MIDI file
 * audible as a WAV. Both entry points first work out a plan, since the copy's name and folder are
 * derived from it, and return early when that copy can be reused. Otherwise they read the source,
 * check its hash, render, store the result under the planned path and trim the cache. A failure at
 * any of these steps comes back as a finished sentence for the user.
 */
#include "match/matched_sound.h"

#include <fmt/format.h>

#include "crypto/sha256.h"
#include "match/audio.h"
#include "match/copy_cache.h"
#include "match/midi_copy.h"
#include "platform/files.h"

namespace porvik::match {

namespace fs = std::filesystem;

namespace {

// A name's longest part in bytes, before the tempo, key and extension: file systems allow 255.
constexpr std::size_t kMaxNameBytes = 180;

bool is_midi(const ManifestFile& sound) {
  return sound.type == "MIDI";
}

// The sound's own tempo, when it has one that matching follows: a one-shot keeps its timing.
std::optional<double> sound_bpm(const ManifestFile& sound) {
  // A tempo of zero or less counts as none, which keeps it out of the plan: render divides by the
  // sound's tempo.
  if (sound.type == "SHOT" || !sound.bpm || *sound.bpm <= 0) return std::nullopt;
  return double(*sound.bpm);
}

// Works byte by byte: control characters become spaces, characters that Windows refuses in names
// become dashes, and UTF-8 bytes from 0x80 up pass through. "Kick/Snare?" becomes "Kick-Snare-".
// Spaces and dots are then cut from the end, where Windows drops them, and dots from the front,
// where they would hide the file on Unix.
std::string safe_file_name(std::string_view name) {
  std::string out;
  for (char c : name) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || std::string_view("/\\:*?\"<>|").find(c) != std::string_view::npos) {
      out.push_back(u < 0x20 ? ' ' : '-');
    } else {
      out.push_back(c);
    }
  }
  if (out.size() > kMaxNameBytes) {
    out.resize(kMaxNameBytes);
    // Never end inside a UTF-8 sequence.
    while (!out.empty() && (static_cast<unsigned char>(out.back()) & 0xC0) == 0x80) out.pop_back();
    // The loop above stops at the sequence's lead byte, which has to go too. A last character that
    // happened to fit whole is dropped with it.
    if (!out.empty() && (static_cast<unsigned char>(out.back()) & 0x80)) out.pop_back();
  }
  while (!out.empty() && (out.back() == ' ' || out.back() == '.')) out.pop_back();
  while (!out.empty() && out.front() == '.') out.erase(0, 1);
  // A name such as "..." has nothing left by now and still needs a file name.
  return out.empty() ? std::string("Sound") : out;
}

// The copies' folder for one content, tempo and shift.
std::string copy_key(const ManifestFile& sound, const RenderPlan& plan) {
  // A match to 124 BPM, three semitones up, gives "<hash>-124-+3"; a copy with neither change
  // gives "<hash>-0-+0". With the content hash in front, a sound whose content changes gets a new
  // folder instead of an outdated copy.
  return fmt::format("{}-{}-{:+d}", sound.sha256, plan.stretches() ? bpm_text(*plan.to_bpm) : "0",
                     plan.shift);
}

// The sound's file as it was synced: a file changed on the disk since is not what its row says it is.
[[nodiscard]] std::expected<std::string, std::string> verified_bytes(const LocalFile& local) {
  auto bytes = read_file(path_from_text(local.local_path));
  if (!bytes) return std::unexpected(bytes.error());
  // Copies are filed under the row's hash, so rendering other bytes would store the wrong sound
  // under that key and serve it again later.
  if (sha256_hex(*bytes) != local.file.sha256)
    return std::unexpected(std::string("the file has changed since it was synced"));
  return bytes;
}

}  // namespace

std::string cannot_match_text(std::string_view why) {
  return fmt::format("Can't match this sound: {}", why);
}

std::string cannot_play_text(std::string_view why) {
  return fmt::format("This MIDI file cannot be played: {}", why);
}

std::expected<RenderPlan, std::string> plan_for(const ManifestFile& sound, const ProjectTarget& project) {
  RenderPlan plan;
  if (const auto own = sound_bpm(sound)) {
    plan.from_bpm = own;
    plan.to_bpm = project.bpm;
  }
  // A key that cannot be parsed fails the whole match instead of being skipped, but only when the
  // project has a key to match.
  if (sound.key && !sound.key->empty() && project.key) {
    auto key = parse_key(*sound.key);
    if (!key) return std::unexpected(key.error());
    plan.shift = smallest_shift(*key, *project.key);
  }
  return plan;
}

// The tempo is named whenever the plan holds one, stretched or not. The key is the one after the
// shift, so D minor moved by 3 reads F minor; one that cannot be parsed is left out. Only the
// sound's own name is shortened, so the tempo, key and extension stay complete.
std::string copy_name(const ManifestFile& sound, const RenderPlan& plan, std::string_view extension) {
  std::vector<std::string> parts;
  if (plan.to_bpm) parts.push_back(bpm_text(*plan.to_bpm) + " BPM");
  if (sound.key) {
    if (auto key = parse_key(*sound.key)) parts.push_back(key_name(transposed(*key, plan.shift)));
  }
  std::string name = safe_file_name(sound.name);
  if (!parts.empty()) name += fmt::format(" ({})", fmt::join(parts, ", "));
  return name + std::string(extension);
}

std::expected<MatchedSound, std::string> match_sound(const LocalFile& local, const ProjectTarget& project,
                                                     const fs::path& cache_dir, std::uint64_t cap,
                                                     const Cancelled& cancelled) {
  const ManifestFile& sound = local.file;
  const fs::path source = path_from_text(local.local_path);
  auto plan = plan_for(sound, project);
  if (!plan) return std::unexpected(cannot_match_text(plan.error()));
  // Nothing to change: the caller gets the sound's own file, with no hash check and no copy in the
  // cache.
  if (!plan->changes()) return MatchedSound{source, path_to_utf8(source.filename()), std::nullopt, 0, ""};

  MatchedSound matched;
  matched.name = copy_name(sound, *plan, is_midi(sound) ? ".mid" : ".wav");
  matched.bpm = plan->stretches() ? plan->to_bpm : std::nullopt;
  matched.shift = plan->shift;
  matched.applied = applied_text(matched.bpm, matched.shift);
  const fs::path folder = copies_folder(cache_dir);
  matched.path = folder / copy_key(sound, *plan) / path_from_text(matched.name);
  // A hit returns before the source is opened, so a cached copy still serves when the file has
  // since changed or gone.
  if (reuse_copy(matched.path)) return matched;

  auto source_bytes = verified_bytes(local);
  if (!source_bytes) return std::unexpected(cannot_match_text(source_bytes.error()));
  std::expected<std::string, std::string> bytes;
  if (is_midi(sound)) {
    // A MIDI file without a tempo of its own keeps its timing; only its notes move.
    bytes = midi_copy(*source_bytes, plan->stretches() ? plan->to_bpm : std::nullopt, plan->shift);
  } else {
    auto audio = read_audio_bytes(std::move(*source_bytes));
    if (!audio) return std::unexpected(cannot_match_text(audio.error()));
    auto rendered = render(*audio, *plan, cancelled);
    if (!rendered) return std::unexpected(cannot_match_text(rendered.error()));
    bytes = wav_bytes(*rendered);
  }
  if (!bytes) return std::unexpected(cannot_match_text(bytes.error()));
  // The last look before writing: midi_copy takes no cancel callback, and an audio render may
  // finish just as a newer request arrives. A cancelled request stores and trims nothing.
  if (cancelled && cancelled()) return std::unexpected(cannot_match_text(kCancelledText));
  auto stored = store_copy(matched.path, *bytes);
  if (!stored) return std::unexpected(cannot_match_text(stored.error()));
  trim_copies(folder, cap, matched.path);
  return matched;
}

// Has no early return for an unchanged plan, because even a MIDI file played as it is must go
// through the synthesizer. For the same plan the WAV shares a folder with match_sound's MIDI copy,
// and the extension keeps them apart.
std::expected<MatchedSound, std::string> midi_sound(const LocalFile& local,
                                                    const std::optional<ProjectTarget>& project,
                                                    const MidiSynth& synth, const fs::path& cache_dir,
                                                    std::uint64_t cap, const Cancelled& cancelled) {
  const ManifestFile& sound = local.file;
  const auto fail = [&](std::string_view why) {
    return std::unexpected(project ? cannot_match_text(why) : cannot_play_text(why));
  };
  RenderPlan plan;
  if (project) {
    auto planned = plan_for(sound, *project);
    if (!planned) return fail(planned.error());
    plan = *planned;
  }
  MatchedSound heard;
  // Played as it is, the sound keeps its file's name.
  heard.name = plan.changes()
                   ? copy_name(sound, plan, ".wav")
                   : path_to_utf8(path_from_text(local.local_path).filename().replace_extension(".wav"));
  heard.bpm = plan.stretches() ? plan.to_bpm : std::nullopt;
  heard.shift = plan.shift;
  heard.applied = applied_text(heard.bpm, heard.shift);
  const fs::path folder = copies_folder(cache_dir);
  heard.path = folder / copy_key(sound, plan) / path_from_text(heard.name);
  if (reuse_copy(heard.path)) return heard;

  auto midi = verified_bytes(local);
  if (!midi) return fail(midi.error());
  // Tempo and shift are applied to the MIDI events before synthesis, so the audio itself is never
  // stretched and the drum channel keeps its sounds.
  if (plan.changes()) {
    auto copy = midi_copy(*midi, plan.stretches() ? plan.to_bpm : std::nullopt, plan.shift);
    if (!copy) return fail(copy.error());
    *midi = std::move(*copy);
  }
  std::error_code ec;
  // render_midi puts its work files in this folder, so it must exist before the call.
  fs::create_directories(folder, ec);
  if (ec) return fail(os_error_text(ec));
  auto audio = render_midi(*midi, synth, folder);
  if (!audio) return fail(audio.error());
  auto bytes = wav_bytes(*audio);
  if (!bytes) return fail(bytes.error());
  // The only cancel check here: render_midi takes no callback, so a cancelled render runs to its
  // end and is then thrown away.
  if (cancelled && cancelled()) return fail(kCancelledText);
  auto stored = store_copy(heard.path, *bytes);
  if (!stored) return fail(stored.error());
  trim_copies(folder, cap, heard.path);
  return heard;
}

}  // namespace porvik::match

/*
 * Registers the commands that read and save the project setup and that produce matched or
 * MIDI-rendered sounds. Each handler that takes arguments returns at the first failure, and
 * results go back as JSON. The two sound commands take a turn, look the sample up in the library,
 * find the cache folder and hand the work to the match functions along with a cancellation
 * callback. They share the request counter and cache cap kept in Match.
 */
#include "match/match_commands.h"

#include <functional>

#include "base/app_handle.h"
#include "base/app_state.h"
#include "base/dispatcher.h"
#include "common/json.h"
#include "match/matched_sound.h"
#include "match/midi_render.h"
#include "match/project_setup.h"
#include "platform/files.h"
#include "store/database.h"

namespace porvik {

namespace {

// Both sound commands answer in this shape. `bpm` is present even without a tempo, as null.
Json matched_json(const match::MatchedSound& m) {
  Json out = Json::object();
  out["applied"] = m.applied;
  out["bpm"] = m.bpm ? Json(*m.bpm) : Json(nullptr);
  out["name"] = m.name;
  out["path"] = path_to_utf8(m.path);
  out["shift"] = m.shift;
  return out;
}

// The project a request names: its `bpm` and `key` (null for none), as cannot_match_text on a bad one.
[[nodiscard]] std::expected<match::ProjectTarget, std::string> project_target(const Invocation& inv) {
  auto bpm = inv.number_arg("bpm");
  // A failed argument read is passed on as it came; only a value that project_bpm or parse_key
  // refuses is worded by cannot_match_text.
  if (!bpm) return std::unexpected(bpm.error());
  match::ProjectTarget project;
  auto tempo = match::project_bpm(*bpm);
  if (!tempo) return std::unexpected(match::cannot_match_text(tempo.error()));
  project.bpm = *tempo;
  auto key_text = inv.optional_string_arg("key");
  if (!key_text) return std::unexpected(key_text.error());
  // Two layers: the expected says whether the argument could be read, the optional whether a key
  // was given. Without one, project.key keeps its default.
  if (*key_text) {
    auto key = match::parse_key(**key_text);
    if (!key) return std::unexpected(match::cannot_match_text(key.error()));
    project.key = *key;
  }
  return project;
}

// The synced sound a request names by `sampleId`; `why` words the failure.
[[nodiscard]] std::expected<LocalFile, std::string> requested_sound(
    const Invocation& inv, const std::function<std::string(std::string_view)>& why) {
  auto sample_id = inv.string_arg("sampleId");
  if (!sample_id) return std::unexpected(sample_id.error());
  const auto db = inv.state().find<LibraryDb>();
  if (!db) return std::unexpected(why("the library is not open"));
  auto found = db->find_file(*sample_id);
  // Three outcomes: the lookup failed, it worked but found no file, or it holds the file that is
  // moved out below.
  if (!found) return std::unexpected(why(found.error()));
  if (!*found) return std::unexpected(why("it is not on this computer"));
  return std::move(**found);
}

// The player's requests take turns: a newer one makes an older render still running give way. A drag's
// request is not the player's, so it neither takes the turn nor gives way.
match::Cancelled player_turn(const Invocation& inv, bool players) {
  if (!players) return {};
  auto& state = inv.state().get<Match>();
  // If request 7 is rendering when this returns 8, the callback of 7 starts answering true and
  // that of 8 stays false. The callback refers to Match itself, so Match must outlive it.
  const std::uint64_t request = ++state.latest_request;
  return [&state, request] { return state.latest_request.load() != request; };
}

[[nodiscard]] CommandResult matched_sound(const Invocation& inv) {
  auto drag = inv.bool_arg_or("drag", false);
  if (!drag) return std::unexpected(drag.error());
  // Taken before the other arguments are read, so even a player's request that then fails on a bad
  // tempo makes the older render give way.
  const auto cancelled = player_turn(inv, !*drag);
  auto project = project_target(inv);
  if (!project) return std::unexpected(project.error());
  auto sound = requested_sound(inv, match::cannot_match_text);
  if (!sound) return std::unexpected(sound.error());
  auto cache = inv.app().cache_dir();
  if (!cache) return std::unexpected(match::cannot_match_text(cache.error()));
  auto matched = match::match_sound(*sound, *project, *cache, inv.state().get<Match>().cache_cap, cancelled);
  if (!matched) return std::unexpected(matched.error());
  return matched_json(*matched);
}

[[nodiscard]] CommandResult midi_sound(const Invocation& inv) {
  // Uses the same counter as matched_sound, so a MIDI request also supersedes a running matched
  // render for the player, and the reverse.
  const auto cancelled = player_turn(inv, true);
  auto matching = inv.bool_arg_or("match", false);
  if (!matching) return std::unexpected(matching.error());
  // Stays empty unless `match` is true; `bpm` and `key` are then not read at all.
  std::optional<match::ProjectTarget> project;
  if (*matching) {
    auto target = project_target(inv);
    if (!target) return std::unexpected(target.error());
    project = *target;
  }
  // Words failures by what was asked for: matching when there is a project, plain playing
  // otherwise. The missing-synth error below uses the playing text in both cases.
  const auto why = [&](std::string_view text) {
    return project ? match::cannot_match_text(text) : match::cannot_play_text(text);
  };
  auto sound = requested_sound(inv, why);
  if (!sound) return std::unexpected(sound.error());
  const auto synth = match::find_midi_synth();
  if (!synth) return std::unexpected(match::cannot_play_text("no General MIDI sounds are installed"));
  auto cache = inv.app().cache_dir();
  if (!cache) return std::unexpected(why(cache.error()));
  auto heard =
      match::midi_sound(*sound, project, *synth, *cache, inv.state().get<Match>().cache_cap, cancelled);
  if (!heard) return std::unexpected(heard.error());
  return matched_json(*heard);
}

}  // namespace

void register_match_commands(CommandTable& table) {
  table.add({"project_setup", CommandKind::Sync, [](const Invocation& inv) -> CommandResult {
               // Without a config folder the answer is a default setup rather than an error,
               // whereas set_project_setup fails in that case.
               auto dir = inv.app().config_dir();
               return match::project_setup_json(dir ? match::load_project_setup(*dir)
                                                    : match::ProjectSetup{});
             }});
  table.add({"set_project_setup", CommandKind::Sync, [](const Invocation& inv) -> CommandResult {
               auto bpm = inv.number_arg("bpm");
               if (!bpm) return std::unexpected(bpm.error());
               auto key = inv.optional_string_arg("key");
               if (!key) return std::unexpected(key.error());
               auto on = inv.bool_arg("match");
               if (!on) return std::unexpected(on.error());
               // project_setup_from takes a single JSON object, so the arguments are gathered
               // again once each has been read; an absent key goes in as null.
               Json args = Json::object();
               args["bpm"] = *bpm;
               args["key"] = *key ? Json(**key) : Json(nullptr);
               args["match"] = *on;
               auto setup = match::project_setup_from(args);
               if (!setup) return std::unexpected(setup.error());
               auto dir = inv.app().config_dir();
               if (!dir) return std::unexpected(dir.error());
               auto saved = match::save_project_setup(*dir, *setup);
               if (!saved) return std::unexpected(saved.error());
               // Answers with the setup as project_setup_from returned it, and only once it is
               // saved.
               return match::project_setup_json(*setup);
             }});
  table.add({"matched_sound", CommandKind::Async, matched_sound});
  table.add({"midi_sound", CommandKind::Async, midi_sound});
  // Looks for the synth anew on every call, so the answer can change while the program runs.
  table.add({"midi_playable", CommandKind::Sync,
             [](const Invocation&) -> CommandResult { return Json(match::find_midi_synth().has_value()); }});
}

}  // namespace porvik

#include "match/match_commands.h"

#include "base/app_handle.h"
#include "base/app_state.h"
#include "base/dispatcher.h"
#include "common/json.h"
#include "match/matched_sound.h"
#include "match/project_setup.h"
#include "platform/files.h"
#include "store/database.h"

namespace porvik {

namespace {

Json matched_json(const match::MatchedSound& m) {
  Json out = Json::object();
  out["applied"] = m.applied;
  out["bpm"] = m.bpm ? Json(*m.bpm) : Json(nullptr);
  out["name"] = m.name;
  out["path"] = path_to_utf8(m.path);
  out["shift"] = m.shift;
  return out;
}

[[nodiscard]] CommandResult matched_sound(const Invocation& inv) {
  auto sample_id = inv.string_arg("sampleId");
  if (!sample_id) return std::unexpected(sample_id.error());
  auto bpm = inv.number_arg("bpm");
  if (!bpm) return std::unexpected(bpm.error());
  auto& state = inv.state().get<Match>();
  // This request is the player's latest: an older render still running gives way.
  const std::uint64_t request = ++state.latest_request;
  match::ProjectTarget project;
  auto tempo = match::project_bpm(*bpm);
  if (!tempo) return std::unexpected(match::cannot_match_text(tempo.error()));
  project.bpm = *tempo;
  auto key_text = inv.optional_string_arg("key");
  if (!key_text) return std::unexpected(key_text.error());
  if (*key_text) {
    auto key = match::parse_key(**key_text);
    if (!key) return std::unexpected(match::cannot_match_text(key.error()));
    project.key = *key;
  }
  const auto db = inv.state().find<LibraryDb>();
  if (!db) return std::unexpected(match::cannot_match_text("the library is not open"));
  auto found = db->find_file(*sample_id);
  if (!found) return std::unexpected(match::cannot_match_text(found.error()));
  if (!*found) return std::unexpected(match::cannot_match_text("it is not on this computer"));
  auto cache = inv.app().cache_dir();
  if (!cache) return std::unexpected(match::cannot_match_text(cache.error()));
  auto matched = match::match_sound(**found, project, *cache, state.cache_cap,
                                    [&state, request] { return state.latest_request.load() != request; });
  if (!matched) return std::unexpected(matched.error());
  return matched_json(*matched);
}

}  // namespace

void register_match_commands(CommandTable& table) {
  table.add({"project_setup", CommandKind::Sync, [](const Invocation& inv) -> CommandResult {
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
               return match::project_setup_json(*setup);
             }});
  table.add({"matched_sound", CommandKind::Async, matched_sound});
}

}  // namespace porvik

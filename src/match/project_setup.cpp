/*
 * Keeps the project's tempo, key and match switch as JSON in one file of the config folder.
 * Loading runs the stored text through the same checks as any other setup, so a file edited by
 * hand cannot bring in a value that project_setup_from refuses. Saving reports its failures, while
 * loading answers with the defaults.
 */
#include "match/project_setup.h"

#include <fmt/format.h>

#include "platform/files.h"

namespace porvik::match {

namespace fs = std::filesystem;

namespace {

constexpr auto kSetupFile = "project-setup";

}  // namespace

Json project_setup_json(const ProjectSetup& setup) {
  Json out = Json::object();
  out["bpm"] = setup.bpm;
  // Loading depends on parse_key accepting the name written here.
  out["key"] = setup.key ? Json(key_name(*setup.key)) : Json(nullptr);
  out["match"] = setup.match;
  return out;
}

// Only the tempo is required. A missing or null key or switch keeps its default, so {"bpm": 90}
// means 90 BPM, no key and matching off.
std::expected<ProjectSetup, std::string> project_setup_from(const Json& value) {
  if (!value.is_object()) return std::unexpected(std::string("The project setup is {bpm, key, match}."));
  ProjectSetup setup;
  const auto bpm = value.find("bpm");
  if (bpm == value.end() || !bpm->is_number())
    return std::unexpected(std::string("The tempo must be a number of BPM."));
  auto rounded = project_bpm(bpm->get<double>());
  if (!rounded) return std::unexpected(rounded.error());
  setup.bpm = *rounded;
  const auto key = value.find("key");
  if (key != value.end() && !key->is_null()) {
    if (!key->is_string()) return std::unexpected(std::string("The key must be a key's name or null."));
    auto parsed = parse_key(key->get<std::string>());
    if (!parsed) return std::unexpected(fmt::format("{}.", parsed.error()));
    setup.key = *parsed;
  }
  const auto match = value.find("match");
  if (match != value.end() && !match->is_null()) {
    if (!match->is_boolean()) return std::unexpected(std::string("Match is on (true) or off (false)."));
    setup.match = match->get<bool>();
  }
  return setup;
}

ProjectSetup load_project_setup(const fs::path& config_dir) {
  auto text = read_file(config_dir / kSetupFile);
  if (!text) return {};
  auto value = parse_json_strict(*text);
  if (!value) return {};
  // One bad field discards the whole stored setup, not just that field.
  return project_setup_from(*value).value_or(ProjectSetup{});
}

std::expected<void, std::string> save_project_setup(const fs::path& config_dir, const ProjectSetup& setup) {
  std::error_code ec;
  fs::create_directories(config_dir, ec);
  if (ec) return std::unexpected(os_error_text(ec));
  return write_file_atomic(config_dir / kSetupFile, to_compact(project_setup_json(setup)));
}

}  // namespace porvik::match

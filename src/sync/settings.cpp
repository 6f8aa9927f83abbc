#include "sync/settings.h"

#include "app/app_handle.h"
#include "app/state.h"
#include "common/json.h"
#include "platform/files.h"
#include "platform/known_folders.h"
#include "sync/plan_paths.h"

namespace porvik {

namespace fs = std::filesystem;

fs::path default_sync_folder() {
  auto base = platform::music_folder();
  if (!base) base = platform::profile_folder();
  return base.value_or(fs::path()) / "Velmora";
}

std::optional<fs::path> sync_folder_from_settings(std::string_view text) {
  auto parsed = parse_json_strict(text);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  auto it = parsed->find("folder");
  if (it == parsed->end() || !it->is_string()) return std::nullopt;
  return path_from_text(it->get<std::string>());
}

fs::path load_sync_folder(const fs::path& settings_path) {
  auto text = read_file(settings_path);
  if (!text) return default_sync_folder();
  if (auto folder = sync_folder_from_settings(*text)) return std::move(*folder);
  return default_sync_folder();
}

std::string settings_json(const fs::path& folder) {
  Json settings = Json::object();
  settings["folder"] = path_text(folder);
  return to_compact(settings);
}

std::string sync_settings_folder(Library& lib) { return path_to_utf8(lib.folder.copy()); }

std::expected<void, std::string> set_sync_folder(Library& lib, AppHandle& app, const std::string& folder) {
  const fs::path path = path_from_text(folder);
  if (auto written = write_file_atomic(lib.settings_path, settings_json(path)); !written) {
    return std::unexpected(written.error());
  }
  lib.folder.set(path);
  app.grant_folder(path);
  return {};
}

}  // namespace porvik

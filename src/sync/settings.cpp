#include "sync/settings.h"

#include <iterator>
#include <system_error>

#include "app/app_handle.h"
#include "app/state.h"
#include "common/json.h"
#include "platform/files.h"
#include "platform/known_folders.h"
#include "sync/plan_paths.h"

namespace porvik {

namespace fs = std::filesystem;

namespace {

// "/home/me/" and "/home/me" are one folder.
fs::path without_trailing_separator(fs::path path) {
  if (!path.has_filename() && path.has_relative_path()) path = path.parent_path();
  return path;
}

bool is_separator(fs::path::value_type c) {
  return c == fs::path::preferred_separator || c == fs::path::value_type('/');
}

// "/", "C:", "" and a network share's "\server\share": the top of something the user did not make
// for us.
bool is_top_folder(const fs::path& normal) {
  const fs::path relative = without_trailing_separator(normal).relative_path();
  if (normal.has_root_directory() && relative.empty()) return true;
  const auto& name = normal.root_name().native();
  const bool share = name.size() > 2 && is_separator(name[0]) && is_separator(name[1]);
  return share && std::distance(relative.begin(), relative.end()) <= 1;
}

bool is_same_folder(const fs::path& a, const fs::path& b) {
  if (without_trailing_separator(a.lexically_normal()) == without_trailing_separator(b.lexically_normal())) {
    return true;
  }
  // Through links, and as the file system compares names (case on Windows).
  std::error_code ec;
  return fs::equivalent(a, b, ec) && !ec;
}

}  // namespace

std::expected<void, std::string> check_sync_folder(const fs::path& folder) {
  if (folder.empty()) return std::unexpected(kSyncFolderEmptyText);
  const fs::path normal = folder.lexically_normal();
  if (is_top_folder(normal)) return std::unexpected(kSyncFolderTopText);
  if (!folder.is_absolute()) return std::unexpected(kSyncFolderRelativeText);
  std::error_code ec;
  const fs::path resolved = fs::weakly_canonical(normal, ec);
  if (!ec && is_top_folder(resolved)) return std::unexpected(kSyncFolderTopText);
  if (const auto home = platform::profile_folder(); home && is_same_folder(normal, *home)) {
    return std::unexpected(kSyncFolderHomeText);
  }
  return {};
}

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
  auto folder = sync_folder_from_settings(*text);
  if (folder && check_sync_folder(*folder)) return std::move(*folder);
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
  if (auto usable = check_sync_folder(path); !usable) return usable;
  if (auto written = write_file_atomic(lib.settings_path, settings_json(path)); !written) {
    return std::unexpected(written.error());
  }
  lib.folder.set(path);
  app.serve_folder(path);
  return {};
}

}  // namespace porvik

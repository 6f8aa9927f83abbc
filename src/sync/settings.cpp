#include "sync/settings.h"

#include <optional>
#include <system_error>

#include "base/app_handle.h"
#include "common/json.h"
#include "platform/files.h"
#include "platform/known_folders.h"
#include "sync/library.h"
#include "sync/plan_paths.h"

namespace porvik {

namespace fs = std::filesystem;

namespace {

// "/home/me/" and "/home/me" are one folder.
fs::path without_trailing_separator(fs::path path) {
  if (!path.has_filename() && path.has_relative_path()) path = path.parent_path();
  return path;
}

// Used by the Windows reading of network paths only.
[[maybe_unused]] bool is_separator(fs::path::value_type c) {
  return c == fs::path::preferred_separator || c == fs::path::value_type('/');
}

// "/", "C:\" and "\": the top of a file system or drive.
bool is_top_folder(const fs::path& normal) {
  return normal.has_root_directory() && without_trailing_separator(normal).relative_path().empty();
}

// How many folders deep a Windows network path ("\\server\share\Sounds" is 3) reaches, read from its
// text, since not every standard library takes "\\server" for the path's root; nothing for any other
// path (on Linux "//srv" is "/srv").
std::optional<std::size_t> network_path_depth(const fs::path& path) {
  if constexpr (fs::path::preferred_separator != fs::path::value_type('\\')) {
    return std::nullopt;
  } else {
    const fs::path::string_type& text = path.native();
    if (text.size() < 3 || !is_separator(text[0]) || !is_separator(text[1]) || is_separator(text[2])) {
      return std::nullopt;
    }
    std::size_t depth = 0;
    std::size_t start = 2;
    while (start < text.size()) {
      std::size_t end = start;
      while (end < text.size() && !is_separator(text[end])) ++end;
      const fs::path part(text.substr(start, end - start));
      // The server and the share are the top: ".." does not climb above them.
      if (part == "..") {
        if (depth > 2) --depth;
      } else if (!part.empty() && part != ".") {
        ++depth;
      }
      start = end + 1;
    }
    return depth;
  }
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
  if (const auto depth = network_path_depth(folder)) {
    // The server, or a share itself.
    if (*depth <= 2) return std::unexpected(kSyncFolderTopText);
  } else {
    if (is_top_folder(normal)) return std::unexpected(kSyncFolderTopText);
    if (!folder.is_absolute()) return std::unexpected(kSyncFolderRelativeText);
    std::error_code ec;
    const fs::path resolved = fs::weakly_canonical(normal, ec);
    if (!ec && is_top_folder(resolved)) return std::unexpected(kSyncFolderTopText);
  }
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

std::string sync_settings_folder(Library& lib) {
  return path_to_utf8(lib.folder.copy());
}

std::expected<void, std::string> set_sync_folder(Library& lib, AppHandle& app, const std::string& folder) {
  if (auto switched = switch_sync_folder(lib, app, path_from_text(folder)); !switched) return switched;
  // The library is fetched anew there: a move left unfinished stays where it stopped. (A library of
  // settings alone, with no index open, has no move to forget.)
  if (!lib.db) return {};
  return lib.db->record_unfinished_move(std::nullopt);
}

std::expected<void, std::string> switch_sync_folder(Library& lib, AppHandle& app, const fs::path& path) {
  if (auto usable = check_sync_folder(path); !usable) return usable;
  if (auto written = write_file_atomic(lib.settings_path, settings_json(path)); !written) {
    return std::unexpected(written.error());
  }
  lib.folder.set(path);
  app.serve_folder(path);
  return {};
}

}  // namespace porvik

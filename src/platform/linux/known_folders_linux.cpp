/*
 * Works out the user's base folders and music folder from the environment, with the home folder
 * behind them. The data, config and cache bases follow one rule: an absolute XDG variable wins,
 * else a fixed path below home. The music folder comes from user-dirs.dirs, itself found through
 * the config base, or is Music below home. The folders returned are neither created nor checked
 * for existence.
 */
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/known_folders.h"

namespace porvik::platform {

namespace fs = std::filesystem;

namespace {

// An empty HOME counts as unset; the password database entry of the real user id then decides.
std::optional<fs::path> home() {
  if (const char* h = std::getenv("HOME"); h && *h) return fs::path(h);
  if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir && *pw->pw_dir) return fs::path(pw->pw_dir);
  return std::nullopt;
}

// $VAR when it holds an absolute path (relative values are invalid and ignored), else $HOME/fallback.
[[nodiscard]] std::expected<fs::path, std::string> xdg_base(const char* var, const char* fallback) {
  if (const char* v = std::getenv(var); v && *v == '/') return fs::path(v);
  if (auto h = home()) return *h / fallback;
  return std::unexpected(std::string("No home directory found to place ") + var + " in");
}

// The value of XDG_MUSIC_DIR in user-dirs.dirs: "$HOME/..." or an absolute path; "$HOME/" alone
// means the user switched the folder off.
std::optional<fs::path> music_from_user_dirs(const fs::path& home_dir) {
  auto config = xdg_base("XDG_CONFIG_HOME", ".config");
  if (!config) return std::nullopt;
  std::ifstream in(*config / "user-dirs.dirs");
  std::string line;
  std::optional<fs::path> found;
  while (std::getline(in, line)) {
    const auto start = line.find_first_not_of(" \t");
    if (start == std::string::npos || line[start] == '#') continue;
    constexpr std::string_view kKey = "XDG_MUSIC_DIR=\"";
    // The key includes the opening quote, so an unquoted value is skipped like an unknown line.
    if (line.compare(start, kKey.size(), kKey) != 0) continue;
    const auto value_start = start + kKey.size();
    const auto end = line.find('"', value_start);
    if (end == std::string::npos) continue;
    const std::string value = line.substr(value_start, end - value_start);
    if (value.starts_with("$HOME/")) {
      const std::string rest = value.substr(6);
      if (rest.empty()) {
        found.reset();
      } else {
        // "$HOME/Audio/Tunes" leaves "Audio/Tunes" to go below home. Reading goes on, so a later
        // usable line overrides this one.
        found = home_dir / rest;
      }
    } else if (value.starts_with("/")) {
      found = fs::path(value);
    }
  }
  return found;
}

}  // namespace

std::expected<fs::path, std::string> user_data_base() {
  return xdg_base("XDG_DATA_HOME", ".local/share");
}
std::expected<fs::path, std::string> user_config_base() {
  return xdg_base("XDG_CONFIG_HOME", ".config");
}
std::expected<fs::path, std::string> user_cache_base() {
  return xdg_base("XDG_CACHE_HOME", ".cache");
}

std::optional<fs::path> music_folder() {
  auto h = home();
  if (!h) return std::nullopt;
  if (auto configured = music_from_user_dirs(*h)) return configured;
  return *h / "Music";
}

std::optional<fs::path> profile_folder() {
  return home();
}

}  // namespace porvik::platform

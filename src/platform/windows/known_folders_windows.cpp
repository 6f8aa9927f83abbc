// Windows known folders through the shell's known-folder API.
#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

#include "platform/known_folders.h"
#include "platform/windows/wide.h"

namespace porvik::platform {

namespace fs = std::filesystem;

namespace {

// Looks the folder up for the current user (null token), without creating it.
[[nodiscard]] std::expected<fs::path, std::string> known_folder(REFKNOWNFOLDERID id) {
  PWSTR raw = nullptr;
  const HRESULT hr = ::SHGetKnownFolderPath(id, 0, nullptr, &raw);
  // Starts as the failure and is replaced on success. fs::path copies the text, so the shell's
  // buffer can be freed before returning.
  std::expected<fs::path, std::string> result = std::unexpected(hresult_text(hr));
  if (SUCCEEDED(hr)) result = fs::path(raw);
  ::CoTaskMemFree(raw);  // also required after a failure; accepts null
  return result;
}

}  // namespace

std::expected<fs::path, std::string> user_data_base() {
  // Data and configuration share the roaming folder, so their file names must not clash.
  return known_folder(FOLDERID_RoamingAppData);
}
std::expected<fs::path, std::string> user_config_base() {
  return known_folder(FOLDERID_RoamingAppData);
}
std::expected<fs::path, std::string> user_cache_base() {
  // The local folder does not roam with the user's profile.
  return known_folder(FOLDERID_LocalAppData);
}

std::optional<fs::path> music_folder() {
  auto folder = known_folder(FOLDERID_Music);
  // The error text is dropped: callers learn only that there is no folder.
  return folder ? std::optional(*folder) : std::nullopt;
}

std::optional<fs::path> profile_folder() {
  auto folder = known_folder(FOLDERID_Profile);
  return folder ? std::optional(*folder) : std::nullopt;
}

}  // namespace porvik::platform

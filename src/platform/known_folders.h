#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>

// The user's known folders. Windows asks the shell for its known folders; Linux follows the XDG
// base-directory and user-dirs conventions.
namespace porvik::platform {

// Bases that the application joins with its identifier.
[[nodiscard]] std::expected<std::filesystem::path, std::string>
user_data_base();  // roaming app data / XDG data
[[nodiscard]] std::expected<std::filesystem::path, std::string>
user_config_base();  // roaming app data / XDG config
[[nodiscard]] std::expected<std::filesystem::path, std::string>
user_cache_base();  // local app data / XDG cache

// The user's music folder and profile folder, when the system can name them.
std::optional<std::filesystem::path> music_folder();
std::optional<std::filesystem::path> profile_folder();

}  // namespace porvik::platform

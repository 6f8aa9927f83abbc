#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace porvik {

struct Library;
class AppHandle;

// The sync folder a first start uses: the user's Music folder (else the profile folder, else
// nothing) joined with "Velmora".
std::filesystem::path default_sync_folder();

// The folder stored in settings.json, or the default when the file is missing, unreadable or not a
// valid settings record. Never writes anything.
std::filesystem::path load_sync_folder(const std::filesystem::path& settings_path);

// The folder a settings record names; nothing when the text is not a valid settings record.
std::optional<std::filesystem::path> sync_folder_from_settings(std::string_view text);

// The compact settings record, {"folder":"..."}.
std::string settings_json(const std::filesystem::path& folder);

// Commands.
std::string sync_settings_folder(Library& lib);
std::expected<void, std::string> set_sync_folder(Library& lib, AppHandle& app, const std::string& folder);

}  // namespace porvik

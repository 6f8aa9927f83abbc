#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace porvik {

struct Library;
class AppHandle;

// Why a folder cannot be the sync folder: the sync writes and deletes below it, so it is a folder of its
// own, named from the top of the file system.
inline constexpr const char* kSyncFolderEmptyText =
    "The sync folder can't be empty. Choose a folder for your sounds.";
inline constexpr const char* kSyncFolderRelativeText =
    "The sync folder must be a full path, not one relative to the current folder.";
inline constexpr const char* kSyncFolderTopText =
    "The sync folder can't be the top of a drive. Choose a folder inside it.";
inline constexpr const char* kSyncFolderHomeText =
    "The sync folder can't be your home folder itself. Choose a folder inside it.";

// Whether `folder` may be the sync folder: not empty, absolute, not the top of a file system, drive
// or network share, and not the user's home folder, neither as written nor through links and "..".
[[nodiscard]] std::expected<void, std::string> check_sync_folder(const std::filesystem::path& folder);

// The sync folder a first start uses: the user's Music folder (else the profile folder, else
// nothing) joined with "Velmora".
std::filesystem::path default_sync_folder();

// The folder stored in settings.json, or the default when the file is missing, unreadable, not a
// valid settings record or names a folder check_sync_folder refuses. Never writes anything.
std::filesystem::path load_sync_folder(const std::filesystem::path& settings_path);

// The folder a settings record names; nothing when the text is not a valid settings record.
std::optional<std::filesystem::path> sync_folder_from_settings(std::string_view text);

// The compact settings record, {"folder":"..."}.
std::string settings_json(const std::filesystem::path& folder);

// Commands.
std::string sync_settings_folder(Library& lib);
[[nodiscard]] std::expected<void, std::string> set_sync_folder(Library& lib, AppHandle& app,
                                                               const std::string& folder);
// Makes `folder` the sync folder (checked, written to settings.json, served to the page), leaving the
// record of a move as it is.
[[nodiscard]] std::expected<void, std::string> switch_sync_folder(Library& lib, AppHandle& app,
                                                                  const std::filesystem::path& folder);

}  // namespace porvik

#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace porvik {

class AppHandle;
struct Installer;
class LibraryDb;

inline constexpr std::string_view kAnotherPluginInstalling = "Another plugin is installing. Wait for it to finish.";
inline constexpr std::string_view kNoInstallerLink = "No installer link came back.";
inline constexpr std::string_view kDownloadStoppedEarly = "The download stopped early. Try again.";
inline constexpr std::string_view kInstallerNotSigned = "The installer isn't signed by Velmora.";

// Downloads the plug-in's installer for this platform, checks its signature, runs it silently, confirms
// the uninstall entry and records the version. One installation at a time; every temporary file is
// deleted whatever happens.
std::expected<void, std::string> install_plugin(Installer& installer, LibraryDb& db, AppHandle& app,
                                                const std::string& product_id, const std::string& slug,
                                                const std::string& title);

// Whether `slug` can name a file: no separators, no "." or "..", no drive prefix, no control characters.
bool is_plain_slug(std::string_view slug);

}  // namespace porvik

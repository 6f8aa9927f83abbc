#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/process.h"

// Installing a verified release of this program. One implementation per system:
// windows/installer_windows.cpp and linux/installer_linux.cpp.
namespace porvik {

inline constexpr std::string_view kUnknownInstallerText = "The download is not a known kind of installer.";

// How the program at `target` takes a newer release.
enum class UpdateRoute {
  Self,            // install_release replaces it
  PackageManager,  // the system's package manager installed it and updates it
  Manual,          // its folder is not provably the product's own: the user installs the release
};

// Windows: Self (the setup program knows its own installation). Linux: Self only when the program
// folder carries the install marker naming this product and "self" (platform/install_marker.h);
// Package for the package's marker; otherwise Manual.
UpdateRoute update_route(const platform::InstallTarget& target);

// Installs the verified release in `release_file`.
// Windows: starts the release's installer and ends this process with exit code 0; returns only with
// the reason the installer could not be started.
// Linux: the release is a ZIP archive of the program folder, which must carry the install marker
// with "self", as the program folder must; it is unpacked beside that folder and swapped in for it
// in one step, and the call returns once the new version is in place (the old folder is kept until
// the swap has succeeded). A failure leaves the installed program untouched.
[[nodiscard]] std::expected<void, std::string> install_release(const std::filesystem::path& release_file,
                                                               const platform::InstallTarget& target);

// The first bytes of a file (at most `count`), to tell what kind of installer it is; empty when it
// cannot be read.
std::string leading_bytes(const std::filesystem::path& file, std::size_t count);

}  // namespace porvik

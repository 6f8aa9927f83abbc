#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

// Installing a verified release of this program. One implementation per system:
// windows/installer_windows.cpp and linux/installer_linux.cpp.
namespace porvik::platform {

inline constexpr std::string_view kUnknownInstallerText = "The download is not a known kind of installer.";

// The program an installation replaces: its executable and the folder holding it and its files.
struct InstallTarget {
  std::filesystem::path executable;
  std::filesystem::path program_folder() const { return executable.parent_path(); }
};

// The running program as it was on the first call. Installing moves folders around under the running
// process, so the answer is fixed early (the update task asks at start-up) and never asked again.
const InstallTarget& running_program();

// How the program at `target` takes a newer release.
enum class UpdateRoute {
  Self,            // install_release replaces it
  PackageManager,  // the system's package manager installed it and updates it
  Manual,          // its folder is not provably the product's own: the user installs the release
};

// Windows: Self (the setup program knows its own installation). Linux: Self only when the program
// folder carries the install marker naming this product and "self" (platform/install_marker.h);
// Package for the package's marker; otherwise Manual.
UpdateRoute update_route(const InstallTarget& target);

// Installs the verified release in `release_file`.
// Windows: starts the release's installer and ends this process with exit code 0; returns only with
// the reason the installer could not be started.
// Linux: the release is a ZIP archive of the program folder, which must carry the install marker
// with "self", as the program folder must; it is unpacked beside that folder and swapped in for it
// in one step, and the call returns once the new version is in place (the old folder is kept until
// the swap has succeeded). A failure leaves the installed program untouched.
std::expected<void, std::string> install_release(const std::filesystem::path& release_file,
                                                 const InstallTarget& target);

// The first bytes of a file (at most `count`), to tell what kind of installer it is; empty when it
// cannot be read.
std::string leading_bytes(const std::filesystem::path& file, std::size_t count);

}  // namespace porvik::platform

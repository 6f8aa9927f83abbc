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

// Windows: starts the release's installer and ends this process with exit code 0; returns only with
// the reason the installer could not be started.
// Linux: the release is a ZIP archive of the program folder; it is unpacked beside that folder and
// swapped in for it in one step, and the call returns once the new version is in place (the old
// folder is kept until the swap has succeeded). A failure leaves the installed program untouched.
std::expected<void, std::string> install_release(std::string_view bytes, const InstallTarget& target);

}  // namespace porvik::platform

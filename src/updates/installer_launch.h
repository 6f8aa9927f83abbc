#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// How a release's installer is started on Windows. Pure text, built the same on every platform so it
// is tested here; windows/installer_windows.cpp hands the result to ShellExecuteW.
namespace porvik {

enum class InstallMode {
  Passive,  // progress only, no questions
  Quiet,    // nothing shown
  BasicUi,  // the installer's basic interface
};

struct InstallerLaunch {
  std::string program;
  std::vector<std::string> arguments;
};

// A setup program in update mode: the mode switch, "/UPDATE", "/R" (but for the basic interface),
// "/ARGS", then the program's own arguments and the extra installer arguments.
InstallerLaunch setup_program_launch(std::string_view installer, InstallMode mode,
                                     const std::vector<std::string>& app_arguments,
                                     const std::vector<std::string>& extra_arguments);

// A Windows Installer package through msiexec.exe in SYSTEMROOT's System32 folder (plain
// "msiexec.exe" without SYSTEMROOT), relaunching the program with its arguments afterwards.
InstallerLaunch msi_launch(std::string_view package, InstallMode mode,
                           const std::vector<std::string>& app_arguments,
                           const std::vector<std::string>& extra_arguments,
                           std::optional<std::string_view> system_root);

// The arguments as ShellExecuteW's parameter text: joined by single blanks.
std::string joined_arguments(const std::vector<std::string>& arguments);

// The system's reason for a ShellExecuteW answer of 32 or less.
std::string shell_execute_failure_text(long code);

}  // namespace porvik

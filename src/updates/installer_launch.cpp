/*
 * Builds the program and argument texts for starting a Windows installer, and starts nothing
 * itself. The app's arguments are quoted one by one before they enter a launch, so
 * joined_arguments can later glue the list together with blanks and no further quoting. The two
 * builders differ in how they pass them on: a setup program gets separate arguments after "/ARGS",
 * msiexec a single property. shell_execute_failure_text serves the step after, when the launch was
 * refused.
 */
#include "updates/installer_launch.h"

#include <fmt/format.h>

#include "platform/windows_command_line.h"

namespace porvik {

namespace {

// A value inside a double-quoted msiexec property: quotes are doubled.
std::string msi_property_text(std::string_view text) {
  std::string out;
  for (const char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  return out;
}

std::vector<std::string> quoted(const std::vector<std::string>& arguments) {
  std::vector<std::string> out;
  for (const auto& a : arguments) out.push_back(platform::quote_windows_argument(a));
  return out;
}

}  // namespace

// Passive mode with one app argument x gives /P /UPDATE /R /ARGS x. The extra arguments are
// appended exactly as given, so the caller must already have quoted any that hold blanks.
InstallerLaunch setup_program_launch(std::string_view installer, InstallMode mode,
                                     const std::vector<std::string>& app_arguments,
                                     const std::vector<std::string>& extra_arguments) {
  InstallerLaunch launch{std::string(installer), {}};
  auto& args = launch.arguments;
  if (mode == InstallMode::Passive) args.push_back("/P");
  if (mode == InstallMode::Quiet) args.push_back("/S");
  args.push_back("/UPDATE");
  if (mode != InstallMode::BasicUi) args.push_back("/R");
  args.push_back("/ARGS");
  for (auto& a : quoted(app_arguments)) args.push_back(std::move(a));
  args.insert(args.end(), extra_arguments.begin(), extra_arguments.end());
  return launch;
}

InstallerLaunch msi_launch(std::string_view package, InstallMode mode,
                           const std::vector<std::string>& app_arguments,
                           const std::vector<std::string>& extra_arguments,
                           std::optional<std::string_view> system_root) {
  // With a system root of C:\Windows this names C:\Windows\System32\msiexec.exe, which needs no
  // search; the bare name leaves finding it to Windows.
  InstallerLaunch launch{system_root ? fmt::format("{}\\System32\\msiexec.exe", *system_root) : "msiexec.exe",
                         {}};
  auto& args = launch.arguments;
  args.push_back("/i");
  // The temporary folder may hold blanks (a user name with one); the path must stay one argument.
  args.push_back(platform::quote_windows_argument(package));
  args.push_back(mode == InstallMode::Passive ? "/passive" : mode == InstallMode::Quiet ? "/quiet" : "/qb+");
  args.push_back("/promptrestart");
  args.insert(args.end(), extra_arguments.begin(), extra_arguments.end());
  args.push_back("AUTOLAUNCHAPP=True");
  // Two layers of quoting: arguments that join to --open "a b" become LAUNCHAPPARGS="--open ""a
  // b""". Without the doubling, the first inner quote would end the property. No arguments give an
  // empty property.
  args.push_back(
      fmt::format("LAUNCHAPPARGS=\"{}\"", msi_property_text(joined_arguments(quoted(app_arguments)))));
  return launch;
}

std::string joined_arguments(const std::vector<std::string>& arguments) {
  std::string out;
  for (const auto& a : arguments) {
    // The blank depends on the text so far, not on the position, so leading empty strings vanish:
    // {"", "a"} gives "a". An empty argument survives only if it arrives as a pair of quotes.
    if (!out.empty()) out += ' ';
    out += a;
  }
  return out;
}

// Call it only after a failure: a success code such as 42 would also get the default text.
// Unlisted failure codes, such as 1, keep their number in the message.
std::string shell_execute_failure_text(long code) {
  // The codes ShellExecuteW documents for its failures.
  switch (code) {
    case 0:
    case 8:
      return "the system is out of memory or resources";
    case 2:
      return "the specified file was not found";
    case 3:
      return "the specified path was not found";
    case 5:
      return "the operating system denied access to the specified file";
    case 11:
      return "the installer is not a valid Windows program";
    case 26:
      return "a sharing violation occurred";
    case 27:
      return "the file name association is incomplete or invalid";
    case 28:
      return "the DDE transaction timed out";
    case 29:
      return "the DDE transaction failed";
    case 30:
      return "the DDE transaction could not be completed because other DDE transactions were being processed";
    case 31:
      return "no application is associated with the installer";
    case 32:
      return "the specified DLL was not found";
    default:
      return fmt::format("the installer could not be started (error {})", code);
  }
}

}  // namespace porvik

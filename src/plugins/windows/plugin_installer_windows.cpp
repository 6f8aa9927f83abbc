#include <windows.h>

#include "plugins/installer_command.h"
#include "plugins/plugin_installer.h"

namespace porvik {

namespace {

// Windows PowerShell by its full path: a bare "powershell" would be searched for in the program's
// folder and the current one first, where anyone could have left a program of that name.
std::filesystem::path windows_powershell() {
  wchar_t system[MAX_PATH];
  const UINT n = ::GetSystemDirectoryW(system, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return {};
  return std::filesystem::path(std::wstring(system, n)) / L"WindowsPowerShell" / L"v1.0" / L"powershell.exe";
}

}  // namespace

std::expected<platform::ProcessOutcome, std::string> start_plugin_installer(
    const std::filesystem::path& installer) {
  const auto powershell = windows_powershell();
  if (powershell.empty()) return std::unexpected(std::string("The system folder could not be found."));
  const std::u8string path = installer.u8string();
  return platform::run_captured(powershell, powershell_install_arguments(std::string(
                                                reinterpret_cast<const char*>(path.data()), path.size())));
}

}  // namespace porvik

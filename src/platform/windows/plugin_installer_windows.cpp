/*
 * Runs a plugin's installer through PowerShell, passing its path as UTF-8 bytes, and returns the
 * outcome that run_captured reports.
 */
#include "platform/installer_command.h"
#include "platform/plugin_installer.h"

namespace porvik::platform {

std::expected<ProcessOutcome, std::string> start_plugin_installer(const std::filesystem::path& installer) {
  const std::u8string path = installer.u8string();
  return run_captured("powershell", powershell_install_arguments(std::string(
                                        reinterpret_cast<const char*>(path.data()), path.size())));
}

}  // namespace porvik::platform

#include "platform/installer_command.h"
#include "platform/plugin_installer.h"

namespace porvik::platform {

std::expected<ProcessOutcome, std::string> start_plugin_installer(const std::filesystem::path& installer) {
  // Downloads arrive without the execute bit; only the owner may run it.
  std::error_code ec;
  std::filesystem::permissions(installer, std::filesystem::perms::owner_exec, std::filesystem::perm_options::add, ec);
  return run_captured(installer, silent_install_switches());
}

}  // namespace porvik::platform

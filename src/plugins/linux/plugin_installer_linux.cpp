#include "plugins/installer_command.h"
#include "plugins/plugin_installer.h"

namespace porvik {

std::expected<platform::ProcessOutcome, std::string> start_plugin_installer(
    const std::filesystem::path& installer) {
  // Downloads arrive without the execute bit; only the owner may run it.
  std::error_code ec;
  std::filesystem::permissions(installer, std::filesystem::perms::owner_exec,
                               std::filesystem::perm_options::add, ec);
  return platform::run_captured(installer, silent_install_switches());
}

}  // namespace porvik

#pragma once

namespace porvik {

class CommandTable;

// installed_plugins, install_plugin.
void register_plugin_commands(CommandTable& table);

}  // namespace porvik

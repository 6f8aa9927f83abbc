#include "plugins/plugin_commands.h"

#include "app/dispatcher.h"
#include "app/state.h"
#include "platform/registry.h"
#include "plugins/inventory.h"

namespace porvik {

void register_plugin_commands(CommandTable& table) {
  table.add({"installed_plugins", CommandKind::Sync, [](const Invocation& inv) -> CommandResult {
               auto registry = platform::system_registry();
               return installed_plugins(*inv.state().lib->db, *registry);
             }});
}

}  // namespace porvik

#include "plugins/plugin_commands.h"

#include "app/dispatcher.h"
#include "app/state.h"
#include "platform/registry.h"
#include "plugins/install_plugin.h"
#include "plugins/inventory.h"

namespace porvik {

void register_plugin_commands(CommandTable& table) {
  table.add({"installed_plugins", CommandKind::Sync, [](const Invocation& inv) -> CommandResult {
               auto registry = platform::system_registry();
               return installed_plugins(*inv.state().lib->db, *registry);
             }});
  table.add({"install_plugin", CommandKind::Async, [](const Invocation& inv) -> CommandResult {
               // Arguments are decoded in the handler's parameter order.
               auto product_id = inv.string_arg("productId");
               if (!product_id) return std::unexpected(product_id.error());
               auto slug = inv.string_arg("slug");
               if (!slug) return std::unexpected(slug.error());
               auto title = inv.string_arg("title");
               if (!title) return std::unexpected(title.error());
               AppState& state = inv.state();
               return to_answer(install_plugin(*state.installer, *state.lib->db, inv.app(), *product_id, *slug, *title));
             }});
}

}  // namespace porvik

/*
 * Adds the commands that list and install plug-ins to the command table. Each handler takes the
 * library index from the application state, calls the plug-in function and returns its result or
 * an error text. Listing is registered as synchronous, installing as asynchronous.
 */
#include "plugins/plugin_commands.h"

#include <memory>
#include <string_view>

#include "base/app_state.h"
#include "base/dispatcher.h"
#include "platform/registry.h"
#include "plugins/install_plugin.h"
#include "plugins/inventory.h"
#include "store/database.h"

namespace porvik {

namespace {

// Start-up opens the index before any command runs; a host that failed to start runs none.
constexpr std::string_view kIndexNotOpenText = "The library index isn't open.";

// The caller's shared_ptr keeps the index alive until its handler ends, even if the state lets go
// of it meanwhile.
[[nodiscard]] std::expected<std::shared_ptr<LibraryDb>, std::string> index_of(const Invocation& inv) {
  auto db = inv.state().find<LibraryDb>();
  if (!db) return std::unexpected(std::string(kIndexNotOpenText));
  return db;
}

}  // namespace

void register_plugin_commands(CommandTable& table) {
  table.add({"installed_plugins", CommandKind::Sync, [](const Invocation& inv) -> CommandResult {
               auto db = index_of(inv);
               if (!db) return std::unexpected(db.error());
               auto registry = platform::system_registry();
               return installed_plugins(**db, *registry);
             }});
  table.add({"install_plugin", CommandKind::Async, [](const Invocation& inv) -> CommandResult {
               // Arguments are decoded in the handler's parameter order.
               auto product_id = inv.string_arg("productId");
               if (!product_id) return std::unexpected(product_id.error());
               auto slug = inv.string_arg("slug");
               if (!slug) return std::unexpected(slug.error());
               auto title = inv.string_arg("title");
               if (!title) return std::unexpected(title.error());
               // Looked up after the arguments, so a bad argument is the error reported even when
               // the index isn't open.
               auto db = index_of(inv);
               if (!db) return std::unexpected(db.error());
               // The Installer comes from the application state rather than being made here: its
               // lock keeps installations apart only if they share it.
               return to_answer(
                   install_plugin(inv.state().get<Installer>(), **db, inv.app(), *product_id, *slug, *title));
             }});
}

}  // namespace porvik

#include "app/startup.h"

#include "app/app_handle.h"
#include "app/state.h"
#include "sync/database.h"
#include "sync/settings.h"

namespace porvik {

std::expected<void, std::string> run_startup(AppHandle& app, AppState& state) {
  auto data_dir = app.data_dir();
  if (!data_dir) return std::unexpected(data_dir.error());
  auto config_dir = app.config_dir();
  if (!config_dir) return std::unexpected(config_dir.error());

  auto db = open_library_db(*data_dir, *config_dir);
  if (!db) return std::unexpected(db.error());

  auto lib = std::make_shared<Library>();
  lib->settings_path = *config_dir / "settings.json";
  lib->sync_lock_path = *data_dir / "sync.lock";
  lib->db = std::move(*db);
  lib->folder.set(load_sync_folder(lib->settings_path));

  app.serve_folder(lib->folder.copy());
  state.lib = std::move(lib);
  return {};
}

std::string setup_failure_text(const std::string& error) {
  return "Failed to setup app: error encountered during setup hook: " + error;
}

}  // namespace porvik

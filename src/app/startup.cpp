/*
 * Puts the program's state together at start-up and opens and closes its log. run_startup finds
 * the per-user folders, opens the index, builds the Library around it and finishes an interrupted
 * move, then grants folders and hands the records to AppState. Its steps that can return an error
 * all come before the first grant or put, so a failed start leaves the state without records.
 */
#include "app/startup.h"

#include <cstdio>

#include "audition/audition_commands.h"
#include "audition/summary_cache.h"
#include "base/app_handle.h"
#include "base/app_state.h"
#include "base/log_file.h"
#include "common/identity.h"
#include "common/log.h"
#include "match/copy_cache.h"
#include "platform/build_platform.h"
#include "plugins/install_plugin.h"
#include "store/database.h"
#include "sync/library.h"
#include "sync/move_library.h"
#include "sync/settings.h"
#include "updates/update_config.h"

namespace porvik {

PluginTrust build_plugin_trust() {
  return {.release_key = std::string(build::kUpdatePublicKey),
          .publisher_key_sha256 = std::string(build::kPluginPublisherKeySha256),
          .ca_file = std::string(build::kUpdateCaFile),
          .loopback_http = build::kLoopbackHttpInstallers};
}

void put_library(AppState& state, std::shared_ptr<Library> lib) {
  // A verified download gets its picture made on the worker that fetched it; the pictures are kept
  // together once the downloads end.
  lib->on_verified = summarize_new_file;
  lib->on_fetched = keep_new_summaries;
  auto audition = std::make_shared<Audition>();
  // Holds the Library weakly, so this hook does not keep it alive; once it is gone the answer is
  // an empty path. The folder is copied afresh on each call, so a later change of folder is seen
  // here.
  audition->sync_folder = [folder_of = std::weak_ptr<Library>(lib)] {
    const auto library = folder_of.lock();
    return library ? library->folder.copy() : std::filesystem::path();
  };
  // Has to come before the last put, which moves `lib` away and leaves it null.
  state.put(lib->db);
  state.put(std::move(audition));
  state.put(std::move(lib));
}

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
  // A move of the library cut off by a crash: the rows follow the files it had moved already.
  settle_unfinished_move(*lib);

  auto installer = std::make_shared<Installer>();
  installer->trust = build_plugin_trust();

  // Read while `lib` is still held here, since put_library takes it over below.
  app.serve_folder(lib->folder.copy());
  // The matched copies the page plays; without a cache folder there are none to serve.
  if (auto cache_dir = app.cache_dir()) app.serve_also(match::copies_folder(*cache_dir));
  state.put(std::move(installer));
  put_library(state, std::move(lib));
  return {};
}

void start_log(AppHandle& app, std::string_view program) {
  // Returns nothing, so `return no_log(...)` reports the reason and leaves start_log in one
  // statement.
  const auto no_log = [](const std::string& why) {
    std::fprintf(stderr, "%s\n", fmt::format(fmt::runtime(kNoLogText), why).c_str());
  };
  const auto data_dir = app.data_dir();
  if (!data_dir) return no_log(data_dir.error());
  auto sink = open_log_sink(log_folder(*data_dir));
  if (!sink) return no_log(sink.error());
  // The sink must be in place before the line below is logged, as that line is meant to open the
  // log.
  log::start(std::move(*sink), program);
  log::info("started: {} {} on {}-{}", kProductName, kVersion, platform::kOsWord, platform::kCpuWord);
}

void stop_log(int exit_code) {
  log::info("stopped: exit code {}", exit_code);
  log::stop();
}

std::string setup_failure_text(const std::string& error) {
  return "Failed to setup app: error encountered during setup hook: " + error;
}

}  // namespace porvik

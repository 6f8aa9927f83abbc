/*
 * Fills the command table with small captureless handlers that take what they need from the
 * Invocation and turn the outcome into a CommandResult. Errors travel as text through
 * std::expected, so a handler answers a failure instead of throwing it. The one with work done
 * here is drag_icon, which writes the embedded image to the cache folder on the first call and
 * afterwards only hands out its path.
 */
#include "app/app_commands.h"

#include "app/embedded_icon.h"
#include "app/start_at_login.h"
#include "base/app_handle.h"
#include "base/dispatcher.h"
#include "common/identity.h"
#include "platform/files.h"

namespace porvik {

namespace fs = std::filesystem;

std::expected<std::string, std::string> drag_icon(AppHandle& app) {
  auto cache = app.cache_dir();
  if (!cache) return std::unexpected(cache.error());
  const fs::path path = *cache / "drag-icon.png";

  // Whatever is already there is left alone, even if someone replaced it.
  std::error_code ec;
  // If the check itself fails, exists gives false and the code goes on to create and write, where
  // a lasting problem is reported.
  if (fs::exists(path, ec)) return path_to_utf8(path);

  fs::create_directories(*cache, ec);
  if (ec) return std::unexpected(os_error_text(ec));
  // The check above takes a file of any content as finished, so a half-written image would be kept
  // for good; hence the atomic write.
  if (auto written = write_file_atomic(path, embedded_icon_png()); !written) {
    return std::unexpected(written.error());
  }
  return path_to_utf8(path);
}

void register_app_commands(CommandTable& table) {
  table.add({"app_version", CommandKind::Sync,
             [](const Invocation&) -> CommandResult { return Json(std::string(kVersion)); }});
  table.add({"drag_icon", CommandKind::Sync,
             [](const Invocation& inv) -> CommandResult { return to_answer(drag_icon(inv.app())); }});
  // Answers only when the new process could not be started (or where a host runs on after it).
  table.add({"restart", CommandKind::Sync,
             [](const Invocation& inv) -> CommandResult { return to_answer(inv.app().restart()); }});
  table.add({"login_start", CommandKind::Sync,
             [](const Invocation&) -> CommandResult { return to_answer(start_at_login()); }});
  table.add({"ask_login_start", CommandKind::Sync,
             [](const Invocation& inv) -> CommandResult { return Json(ask_login_start_due(inv.app())); }});
  table.add({"set_login_start", CommandKind::Sync, [](const Invocation& inv) -> CommandResult {
               auto enabled = inv.bool_arg("enabled");
               // A bad argument is answered here, before the login entry is touched.
               if (!enabled) return std::unexpected(enabled.error());
               return to_answer(set_login_start(inv.app(), *enabled));
             }});
}

}  // namespace porvik

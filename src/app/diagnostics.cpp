/*
 * Gathers a plain-text report from the Library record, the disk and the log, and offers it and the
 * log folder's path as two commands. Both need the data folder, because the log is found from it,
 * and answer its error text otherwise. Trouble with the free space does not stop the report: the
 * reason is put in that line instead.
 */
#include "app/diagnostics.h"

#include <fmt/format.h>

#include <filesystem>

#include "base/app_handle.h"
#include "base/app_state.h"
#include "base/dispatcher.h"
#include "base/log_file.h"
#include "common/identity.h"
#include "platform/build_platform.h"
#include "platform/files.h"
#include "sync/library.h"

namespace porvik {

namespace fs = std::filesystem;

namespace {

std::string free_space_text(const fs::path& folder) {
  std::error_code ec;
  // The folder may not exist yet: the space is that of the nearest folder above it that does.
  fs::path probe = folder;
  // With /home/a/Sounds missing, the probe moves up to /home/a. A root has no relative part and a
  // bare relative name has an empty parent, so the climb ends in both cases.
  while (!probe.empty() && !fs::exists(system_path(probe), ec) && probe.has_relative_path()) {
    probe = probe.parent_path();
  }
  const auto space = fs::space(system_path(probe), ec);
  if (ec) return "unknown (" + os_error_text(ec) + ")";
  // Decimal gigabytes: 1,500,000,000 bytes available read as "1.5 GB".
  return fmt::format("{:.1f} GB", static_cast<double>(space.available) / 1e9);
}

}  // namespace

std::expected<std::string, std::string> diagnostics_text(AppHandle& app, AppState& state) {
  auto data_dir = app.data_dir();
  if (!data_dir) return std::unexpected(data_dir.error());
  // The report also works with no Library in the state: the folder stays empty and the last sync
  // reads kNoSyncYetText.
  const auto library = state.find<Library>();
  const fs::path folder = library ? library->folder.copy() : fs::path();
  std::string last = library ? library->last_outcome.copy() : std::string();
  if (last.empty()) last = kNoSyncYetText;

  const auto log = log_folder(*data_dir);
  std::string text = fmt::format(
      "{} {}\nPlatform: {}-{}\nSync folder: {}\nFree space: {}\nLast sync: {}\nLog: {}\n\nLast {} log "
      "lines:\n",
      kProductName, kVersion, platform::kOsWord, platform::kCpuWord, path_to_utf8(folder),
      free_space_text(folder), last, path_to_utf8(log_files(log).front()), kDiagnosticsLogLines);
  for (const auto& line : log_tail(log, kDiagnosticsLogLines)) text += line + "\n";
  return text;
}

void register_diagnostics_commands(CommandTable& table) {
  table.add({"diagnostics", CommandKind::Sync, [](const Invocation& inv) -> CommandResult {
               return to_answer(diagnostics_text(inv.app(), inv.state()));
             }});
  table.add({"log_folder", CommandKind::Sync, [](const Invocation& inv) -> CommandResult {
               auto data_dir = inv.app().data_dir();
               if (!data_dir) return std::unexpected(data_dir.error());
               return Json(path_to_utf8(log_folder(*data_dir)));
             }});
}

}  // namespace porvik

/*
 * Serves sound pictures to the page and keeps the preview player's volume. A summaries request is
 * checked as a whole, turned into SummaryRequest values and passed on with the cache folder and
 * the current sync folder. The volume lives in a one-number JSON file: reading it falls back to a
 * default whenever something is missing or malformed, while writing it reports each failure.
 */
#include "audition/audition_commands.h"

#include <fmt/format.h>

#include <algorithm>

#include "audition/summary_cache.h"
#include "base/app_handle.h"
#include "base/app_state.h"
#include "base/dispatcher.h"
#include "common/json.h"
#include "platform/files.h"

namespace porvik {

namespace fs = std::filesystem;

namespace {

// The preview player's volume, 0 to 1, beside the settings: the page's own storage does not outlive the
// window.
constexpr auto kVolumeFile = "preview-volume";
constexpr double kDefaultVolume = 0.8;

}  // namespace

void register_audition_commands(CommandTable& table) {
  table.add({"sound_summaries", CommandKind::Async, [](const Invocation& inv) -> CommandResult {
               auto list = inv.array_arg("files");
               if (!list) return std::unexpected(list.error());
               // Checked before the loop, so an oversized list costs no parsing.
               if (list->size() > kMaxSummariesPerCall)
                 return std::unexpected(fmt::format("at most {} files per call", kMaxSummariesPerCall));
               std::vector<SummaryRequest> files;
               for (const auto& item : *list) {
                 // A find on something other than an object is avoided by taking end() at once,
                 // which the next check treats like a missing key. One bad item refuses the whole
                 // call, and no summary is made.
                 const auto sha = item.is_object() ? item.find("sha256") : item.end();
                 const auto path = item.is_object() ? item.find("path") : item.end();
                 if (sha == item.end() || path == item.end() || !sha->is_string() || !path->is_string())
                   return std::unexpected(std::string("each file needs a `sha256` and a `path` text"));
                 files.push_back({sha->get<std::string>(), path_from_text(path->get<std::string>())});
               }
               auto dir = inv.app().cache_dir();
               if (!dir) return std::unexpected(dir.error());
               const auto& audition = inv.state().get<Audition>();
               // Calling an empty std::function would throw, so an unset hook becomes an empty
               // folder.
               const auto folder = audition.sync_folder ? audition.sync_folder() : std::filesystem::path();
               return Answer::compact_text(sound_summaries(*dir, folder, files));
             }});
  table.add({"player_volume", CommandKind::Sync, [](const Invocation& inv) -> CommandResult {
               auto dir = inv.app().config_dir();
               if (!dir) return Json(kDefaultVolume);
               auto text = read_file(*dir / kVolumeFile);
               if (!text) return Json(kDefaultVolume);
               auto value = parse_json_strict(*text);
               if (!value || !value->is_number()) return Json(kDefaultVolume);
               // A stored 3 plays as 1.0 and a stored -1 as 0, so the page gets a usable volume
               // even from an edited file.
               return Json(std::clamp(value->get<double>(), 0.0, 1.0));
             }});
  table.add({"set_player_volume", CommandKind::Sync, [](const Invocation& inv) -> CommandResult {
               auto volume = inv.number_arg("volume");
               if (!volume) return std::unexpected(volume.error());
               // Written as a negated range so that NaN, which fails both comparisons, is refused
               // as well. Unlike the reader, this does not clamp: 1.2 is an error and the stored
               // volume stays as it was.
               if (!(*volume >= 0 && *volume <= 1))
                 return std::unexpected(std::string("the volume is a number from 0 to 1"));
               auto dir = inv.app().config_dir();
               if (!dir) return std::unexpected(dir.error());
               std::error_code ec;
               fs::create_directories(*dir, ec);
               if (ec) return std::unexpected(os_error_text(ec));
               return to_answer(write_file_atomic(*dir / kVolumeFile, to_compact(Json(*volume))));
             }});
}

}  // namespace porvik

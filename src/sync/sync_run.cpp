/*
 * Runs one sync from taking the lock to logging the outcome, and turns its progress and result
 * into JSON for the page. The public run_sync wraps run_locked_sync, so a run that ends early with
 * an error is logged like one that finishes. Inside, the manifest is first cut down by the pack
 * choices, then becomes a plan, which is cut down again by the free disk space before anything is
 * downloaded. Refused, left out and downloaded files all end in the same callback, which updates
 * the index, the result and the progress together.
 */
#include "sync/sync_run.h"

#include <algorithm>
#include <future>
#include <map>

#include "base/app_handle.h"
#include "base/clock.h"
#include "common/log.h"
#include "sync/fetch_batches.h"
#include "sync/library.h"
#include "sync/manifest.h"
#include "sync/move_library.h"
#include "sync/ownership.h"
#include "sync/plan.h"
#include "sync/sync_log.h"

namespace porvik {

Json SyncProgress::to_json() const {
  Json o = Json::object();
  o["filesDone"] = files_done;
  o["filesTotal"] = files_total;
  o["bytesDone"] = bytes_done;
  o["bytesTotal"] = bytes_total;
  return o;
}

Json SyncResult::to_json() const {
  Json o = Json::object();
  o["downloaded"] = downloaded;
  o["upToDate"] = up_to_date;
  o["removed"] = removed;
  o["failed"] = failed;
  o["kept"] = kept;
  o["notKept"] = not_kept;
  // Both keys are present in every result: a run without a shortfall or held sounds writes null
  // for them.
  o["room"] = room ? room->to_json() : Json(nullptr);
  o["held"] = held_json(held);
  return o;
}

namespace {

// Takes the sounds of packs the user keeps elsewhere out of the manifest, into choices.not_kept, and
// records every pack of the library with its totals as the manifest gives them.
void set_aside_packs(Manifest& manifest, const std::vector<std::string>& not_kept, PlanChoices& choices,
                     LibraryDb& db) {
  std::map<std::string, FileTotals, std::less<>> totals;
  // A pack's sounds mostly come one after another: the last pack is tried first.
  auto at = totals.end();
  // For pack codes A, A, B, A the second A needs no lookup, while B and the last A each search the
  // map once. Inserting into a std::map leaves iterators valid, so `at` can be kept across steps.
  for (std::size_t i = 0; i < manifest.size(); ++i) {
    const ManifestEntry file = manifest[i];
    if (at == totals.end() || at->first != file.pack_code) at = totals.find(file.pack_code);
    if (at == totals.end()) at = totals.emplace(std::string(file.pack_code), FileTotals{}).first;
    ++at->second.files;
    at->second.bytes += file.bytes;
  }
  std::vector<PackTotals> packs;
  packs.reserve(totals.size());
  for (auto& [code, sum] : totals) packs.push_back({code, sum});
  // Recorded before the early return and before anything is erased, so the totals also cover the
  // packs that are not kept here.
  db.record_library_packs(packs);
  if (not_kept.empty()) return;
  manifest.erase_if([&](const ManifestEntry& file) {
    // The binary search needs `not_kept` sorted ascending by code; in an unsorted list a pack
    // could be missed and its sounds fetched.
    if (!std::ranges::binary_search(not_kept, file.pack_code, std::less<>{})) return false;
    choices.not_kept.emplace(file.sample_id);
    return true;
  });
}

}  // namespace

std::expected<SyncResult, std::string> run_sync(Library& lib, AppHandle& app, const Session& session) {
  return run_sync(lib, app, session, SyncOptions{});
}

namespace {

[[nodiscard]] std::expected<SyncResult, std::string> run_locked_sync(Library& lib, AppHandle& app,
                                                                     const Session& session,
                                                                     const SyncOptions& options) {
  // Held in a local until this function returns, so every exit releases it.
  auto lock = take_sync_lock(lib);
  if (!lock) return std::unexpected(std::move(lock.error()));
  SyncResult result;
  // A move cut off earlier brings its files over before anything is fetched for them.
  if (lib.db->unfinished_move()) {
    auto moved = continue_move(lib, app, options.stop);
    if (!moved) return std::unexpected(std::move(moved.error()));
    result.failed = std::move(moved->failed);
  }

  // The index is read, and the files it names looked at as their rows come, while the manifest is on
  // its way: only sync runs write the index, and this run holds the lock, so it reads the same either way.
  auto known = std::async(std::launch::async, [&lib] { return lib.db->known_files(/*look=*/true); });
  auto manifest = fetch_manifest(session);
  // Waits for the reading thread before either error is returned; when both sides failed, the
  // index's error is the one reported.
  auto index = known.get();
  if (!index) return std::unexpected(std::move(index.error()));
  if (!manifest) return std::unexpected(std::move(manifest.error()));

  const auto not_kept = lib.db->packs_not_kept();
  if (!not_kept) return std::unexpected(std::move(not_kept.error()));
  PlanChoices choices;
  choices.remove_departed = options.remove_departed;
  set_aside_packs(*manifest, *not_kept, choices, *lib.db);
  result.not_kept = choices.not_kept.size();

  const auto folder = lib.folder.copy();
  SyncPlan plan = plan_sync(std::move(*manifest), folder, std::move(*index), *lib.db, choices);
  result.up_to_date = plan.up_to_date;
  result.removed = plan.removed;
  result.held = plan.held;
  LeftOut left_out;
  // When the free space cannot be told, nothing is left out and the run tries every download.
  if (const auto space = disk_space(folder)) left_out = leave_out_what_does_not_fit(plan, *space);
  result.room = left_out.shortfall;
  // Set before the downloads start, so these notes stand even if the run later ends with an error.
  lib.last_run.set(SpaceNotes{result.room, result.held});
  SyncProgress progress{0, plan.files_total, 0, plan.bytes_total};
  app.emit(kSyncProgressEvent, progress.to_json());

  const auto finish_file = [&](const ManifestFile& file, std::expected<PlacedFile, std::string> outcome) {
    if (outcome) {
      lib.db->record_file(file, outcome->local_path);
      if (outcome->stamp) lib.db->record_stamp(file.sample_id, outcome->local_path, *outcome->stamp);
      if (outcome->kept) result.kept.push_back(kept_file_line(file.name, *outcome->kept));
      ++result.downloaded;
    } else {
      result.failed.push_back(file.name + ": " + outcome.error());
    }
    // A failure advances the progress by the file's whole size too: of three 100-byte files with
    // one failing, the count still reaches 3 files and 300 bytes.
    ++progress.files_done;
    progress.bytes_done += file.bytes;
    app.emit(kSyncProgressEvent, progress.to_json());
  };
  for (const auto& refused : plan.refused)
    finish_file(refused.file, std::unexpected(std::string(refused.message)));
  for (const auto& file : left_out.files)
    finish_file(file, std::unexpected(std::string(kNotEnoughSpaceText)));

  // Passed on by pointer, so it has to outlive the fetch below.
  StallWatch watch(app.clock(), options.stall_period, options.stop);
  auto fetched = fetch_in_batches(
      lib, app, session, plan.to_download, folder,
      FetchOptions{options.parallel_downloads, &watch, options.stop, {}, plan.replaceable}, finish_file);
  if (!fetched) return std::unexpected(std::move(fetched.error()));
  // A stop requested just as the last file finishes still gives this error; the files recorded by
  // then stay in the index.
  if (!*fetched || options.stop.stop_requested()) return std::unexpected(std::string(kSyncStoppedText));
  return result;
}

}  // namespace

std::expected<SyncResult, std::string> run_sync(Library& lib, AppHandle& app, const Session& session,
                                                const SyncOptions& options) {
  log::info("sync: started");
  auto result = run_locked_sync(lib, app, session, options);
  log_sync_outcome(lib, result);
  return result;
}

}  // namespace porvik

#include "sync/sync_run.h"

#include <algorithm>
#include <future>

#include "base/app_handle.h"
#include "base/clock.h"
#include "common/log.h"
#include "sync/fetch_batches.h"
#include "sync/library.h"
#include "sync/manifest.h"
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
  return o;
}

std::expected<SyncResult, std::string> run_sync(Library& lib, AppHandle& app, const Session& session) {
  return run_sync(lib, app, session, SyncOptions{});
}

namespace {

[[nodiscard]] std::expected<SyncResult, std::string> run_locked_sync(Library& lib, AppHandle& app,
                                                                     const Session& session,
                                                                     const SyncOptions& options) {
  auto lock = take_sync_lock(lib);
  if (!lock) return std::unexpected(std::move(lock.error()));

  // The index is read, and the files it names looked at, while the manifest is on its way: only sync
  // runs write the index, and this run holds the lock, so it reads the same either way.
  auto known = std::async(std::launch::async, [&lib] {
    auto index = lib.db->known_files();
    if (index) take_looks(*index);
    return index;
  });
  auto manifest = fetch_manifest(session);
  auto index = known.get();
  if (!index) return std::unexpected(std::move(index.error()));
  if (!manifest) return std::unexpected(std::move(manifest.error()));

  const auto folder = lib.folder.copy();
  const SyncPlan plan = plan_sync(std::move(*manifest), folder, std::move(*index), *lib.db);

  SyncResult result;
  result.up_to_date = plan.up_to_date;
  result.removed = plan.removed;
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
    ++progress.files_done;
    progress.bytes_done += file.bytes;
    app.emit(kSyncProgressEvent, progress.to_json());
  };
  for (const auto& refused : plan.refused)
    finish_file(refused.file, std::unexpected(std::string(refused.message)));

  StallWatch watch(app.clock(), options.stall_period, options.stop);
  auto fetched = fetch_in_batches(
      lib, app, session, plan.to_download, folder,
      FetchOptions{options.parallel_downloads, &watch, options.stop, {}, plan.replaceable}, finish_file);
  if (!fetched) return std::unexpected(std::move(fetched.error()));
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

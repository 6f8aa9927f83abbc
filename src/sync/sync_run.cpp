#include "sync/sync_run.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <thread>

#include "app/app_handle.h"
#include "app/clock.h"
#include "app/state.h"
#include "sync/manifest.h"
#include "sync/plan.h"

namespace porvik {

namespace {

struct Finished {
  std::size_t index;
  std::expected<std::string, std::string> outcome;
};

// Runs a batch's jobs with at most `parallel` at once, started in batch order, and hands each
// outcome to `handle` on the calling thread as soon as its job finishes.
template <typename Handle>
void run_batch(const std::vector<DownloadJob>& jobs, const SyncOptions& options, StallWatch& watch,
               Handle&& handle) {
  std::mutex mutex;
  std::condition_variable ready;
  std::deque<Finished> finished;
  std::atomic<std::size_t> next{0};

  const std::size_t workers = std::min(std::max<std::size_t>(options.parallel_downloads, 1), jobs.size());
  std::vector<std::jthread> threads;
  threads.reserve(workers);
  for (std::size_t w = 0; w < workers; ++w) {
    threads.emplace_back([&] {
      for (std::size_t i = next++; i < jobs.size(); i = next++) {
        auto ticket = watch.watch();
        auto outcome = run_job(jobs[i], ticket.get());
        {
          std::lock_guard lock(mutex);
          finished.push_back({i, std::move(outcome)});
        }
        ready.notify_one();
      }
    });
  }
  for (std::size_t handled = 0; handled < jobs.size(); ++handled) {
    std::unique_lock lock(mutex);
    ready.wait(lock, [&] { return !finished.empty(); });
    Finished f = std::move(finished.front());
    finished.pop_front();
    lock.unlock();
    handle(jobs[f.index], std::move(f.outcome));
  }
}

}  // namespace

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
  return o;
}

std::expected<SyncResult, std::string> run_sync(Library& lib, AppHandle& app, const Session& session) {
  return run_sync(lib, app, session, SyncOptions{});
}

std::expected<SyncResult, std::string> run_sync(Library& lib, AppHandle& app, const Session& session,
                                                const SyncOptions& options) {
  auto guard = lib.sync_guard.try_lock();
  if (!guard) return std::unexpected(std::string(kSyncRunningText));

  // The index is read while the manifest is on its way: only sync runs write it, and this run holds
  // the guard, so it reads the same either way.
  auto known = std::async(std::launch::async, [&lib] { return lib.db->known_files(); });
  auto manifest = fetch_manifest(session);
  auto index = known.get();
  if (!manifest) return std::unexpected(std::move(manifest.error()));

  const auto folder = lib.folder.copy();
  const SyncPlan plan = plan_sync(std::move(*manifest), folder, index, *lib.db);

  SyncResult result;
  result.up_to_date = plan.up_to_date;
  result.removed = plan.removed;
  SyncProgress progress{0, plan.files_total, 0, plan.bytes_total};
  app.emit(kSyncProgressEvent, progress.to_json());

  StallWatch watch(app.clock(), options.stall_period, options.stop);
  const std::span<const ManifestFile> all(plan.to_download);
  for (std::size_t start = 0; start < all.size(); start += kBatchSize) {
    if (options.stop.stop_requested()) return std::unexpected(std::string(kSyncStoppedText));
    // Links are asked for just before use: the service may let them expire.
    auto jobs = request_links(session, all.subspan(start, std::min(kBatchSize, all.size() - start)), folder);
    if (!jobs) return std::unexpected(std::move(jobs.error()));
    run_batch(*jobs, options, watch,
              [&](const DownloadJob& job, std::expected<std::string, std::string> outcome) {
                if (outcome) {
                  lib.db->record_file(job.file, *outcome);
                  ++result.downloaded;
                } else {
                  result.failed.push_back(job.file.name + ": " + outcome.error());
                }
                ++progress.files_done;
                progress.bytes_done += job.file.bytes;
                app.emit(kSyncProgressEvent, progress.to_json());
              });
  }
  if (options.stop.stop_requested()) return std::unexpected(std::string(kSyncStoppedText));
  return result;
}

}  // namespace porvik

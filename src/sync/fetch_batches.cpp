#include "sync/fetch_batches.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "app/state.h"
#include "audition/summary_cache.h"
#include "net/http_client.h"
#include "sync/database.h"
#include "sync/parallel.h"
#include "sync/plan_paths.h"

namespace porvik {

namespace {

// Verified files are placed once this many bytes wait, or this many files (each still holds its
// file open), or when nothing is left to download.
constexpr std::uint64_t kPlaceGroupBytes = 8 << 20;
constexpr std::size_t kPlaceGroupFiles = kBatchSize;

using Jobs = std::expected<std::vector<DownloadJob>, std::string>;

// The links of each batch, asked for once: the next batch's are asked for as soon as a file of this
// one starts, so the workers never wait for a link request between two batches, and no link is
// asked for more than a batch ahead of its use (the service may let links expire).
class BatchLinks {
 public:
  BatchLinks(const Session& session, std::span<const ManifestFile> files, const std::filesystem::path& folder,
             std::span<const std::string> places, std::stop_token stop)
      : session_(session),
        files_(files),
        folder_(folder),
        places_(places),
        stop_(std::move(stop)),
        batches_((files.size() + kBatchSize - 1) / kBatchSize) {}

  // The jobs of batch `b`, waiting for its request when it is still on its way.
  const Jobs& get(std::size_t b) {
    std::shared_future<Jobs> jobs;
    {
      std::lock_guard lock(mutex_);
      ask(b);
      if (!stop_.stop_requested()) ask(b + 1);
      jobs = batches_[b];
    }
    return jobs.get();
  }

 private:
  void ask(std::size_t b) {
    if (b >= batches_.size() || batches_[b].valid()) return;
    batches_[b] = std::async(std::launch::async, [this, b] { return request(b); }).share();
  }

  Jobs request(std::size_t b) const {
    const std::size_t start = b * kBatchSize;
    auto jobs = request_links(session_, files_.subspan(start, std::min(kBatchSize, files_.size() - start)), folder_);
    if (jobs && !places_.empty()) {
      for (std::size_t i = 0; i < jobs->size(); ++i) (*jobs)[i].dest = path_from_text(places_[start + i]);
    }
    return jobs;
  }

  const Session& session_;
  std::span<const ManifestFile> files_;
  const std::filesystem::path& folder_;
  std::span<const std::string> places_;
  std::stop_token stop_;
  std::mutex mutex_;
  std::vector<std::shared_future<Jobs>> batches_;
};

// The connections the workers keep open from one file to the next: a worker takes one for a file
// and gives it back after, so each stays with one transfer at a time.
class ConnectionPool {
 public:
  std::unique_ptr<net::Connection> take() {
    std::lock_guard lock(mutex_);
    if (idle_.empty()) return std::make_unique<net::Connection>();
    auto connection = std::move(idle_.back());
    idle_.pop_back();
    return connection;
  }
  void give(std::unique_ptr<net::Connection> connection) {
    std::lock_guard lock(mutex_);
    idle_.push_back(std::move(connection));
  }

 private:
  std::mutex mutex_;
  std::vector<std::unique_ptr<net::Connection>> idle_;
};

// A worker's outcome for one file; none when it was not tried (a stop, or its batch's links failed).
using Attempt = std::optional<std::expected<VerifiedFile, std::string>>;

}  // namespace

std::expected<bool, std::string> fetch_in_batches(Library& lib, AppHandle& app, const Session& session,
                                                  std::span<const ManifestFile> files,
                                                  const std::filesystem::path& folder, const FetchOptions& options,
                                                  const FetchFinished& finished) {
  BatchLinks links(session, files, folder, options.places, options.stop);
  ConnectionPool connections;
  std::atomic<bool> abandoned{false};
  std::mutex failure_mutex;
  std::optional<std::string> link_failure;

  // Verified files wait here to be placed together: a group of small files shares its flushes,
  // while a large one fills a group by itself and is placed as soon as it is verified. The workers
  // go on downloading while a group is placed.
  std::vector<std::size_t> waiting;
  std::vector<VerifiedFile> verified;
  std::uint64_t waiting_bytes = 0;
  std::size_t handled = 0;
  bool skipped = false;
  const auto place_waiting = [&] {
    auto placed = place_files(verified, lib.db.get());
    LibraryDb::Batch rows(*lib.db);
    for (std::size_t k = 0; k < waiting.size(); ++k) finished(files[waiting[k]], std::move(placed[k]));
    waiting.clear();
    verified.clear();
    waiting_bytes = 0;
  };

  run_parallel(
      files.size(), options.parallel,
      [&](std::size_t i) -> Attempt {
        if (abandoned || options.stop.stop_requested()) return std::nullopt;
        const auto& jobs = links.get(i / kBatchSize);
        if (!jobs) {
          abandoned = true;
          std::lock_guard lock(failure_mutex);
          if (!link_failure) link_failure = jobs.error();
          return std::nullopt;
        }
        const DownloadJob& job = (*jobs)[i % kBatchSize];
        auto ticket = options.watch->watch();
        auto connection = connections.take();
        auto outcome = run_job(job, JobContext{ticket.get(), lib.db.get(), connection.get()});
        connections.give(std::move(connection));
        if (outcome) summarize_new_file(app, outcome->part, job.file.sha256);
        return outcome;
      },
      [&](std::size_t i, Attempt attempt) {
        ++handled;
        if (!attempt) {
          skipped = true;
        } else if (*attempt) {
          waiting.push_back(i);
          verified.push_back(std::move(**attempt));
          waiting_bytes += files[i].bytes;
        } else {
          finished(files[i], std::unexpected(std::move(attempt->error())));
        }
        if (!waiting.empty() && (handled == files.size() || waiting_bytes >= kPlaceGroupBytes ||
                                 waiting.size() >= kPlaceGroupFiles)) {
          place_waiting();
        }
      });
  if (link_failure) return std::unexpected(std::move(*link_failure));
  return !skipped;
}

}  // namespace porvik

#include "sync/fetch_batches.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "common/parallel.h"
#include "net/http_client.h"
#include "store/database.h"
#include "sync/library.h"
#include "sync/plan_paths.h"
#include "sync/room.h"

namespace porvik {

namespace {

// Verified files are placed once this many bytes wait, or kBatchSize files, or at the end.
constexpr std::uint64_t kPlaceGroupBytes = 8 << 20;

// The connections the workers keep open from one file to the next, and from one batch to the next:
// a worker takes one for a file and gives it back after, so each serves one transfer at a time.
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

}  // namespace

std::expected<bool, std::string> fetch_in_batches(Library& lib, AppHandle& app, const Session& session,
                                                  std::span<const ManifestFile> files,
                                                  const std::filesystem::path& folder,
                                                  const FetchOptions& options,
                                                  const FetchFinished& finished) {
  // However the run ends, its last verified files' hooks are told it did.
  struct Fetched {
    Library& lib;
    AppHandle& app;
    ~Fetched() {
      if (lib.on_fetched) lib.on_fetched(app);
    }
  } fetched{lib, app};
  ConnectionPool connections;
  // Set once a file fails for a full disk: no further download starts, and the files not started
  // fail as not enough space, without asking for their links.
  std::atomic<bool> disk_full = false;
  const auto no_room = [] { return std::unexpected(std::string(kNotEnoughSpaceText)); };
  // Verified files wait here to be placed together: a group of small files shares its flushes, while a
  // large one fills a group by itself and is placed as soon as it is verified. A group may take files
  // of the next batch too, so that placing a batch's last files never holds its successor up.
  std::vector<std::size_t> waiting;  // indexes in `files`
  std::vector<VerifiedFile> verified;
  std::uint64_t waiting_bytes = 0;
  const auto place_waiting = [&] {
    if (waiting.empty()) return;
    auto placed = place_files(verified, lib.db.get());
    LibraryDb::Batch rows(*lib.db);
    for (std::size_t k = 0; k < waiting.size(); ++k) {
      if (!placed[k] && placed[k].error() == kDiskFullText) disk_full = true;
      finished(files[waiting[k]], std::move(placed[k]));
    }
    waiting.clear();
    verified.clear();
    waiting_bytes = 0;
  };
  for (std::size_t start = 0; start < files.size(); start += kBatchSize) {
    if (options.stop.stop_requested()) {
      place_waiting();
      return false;
    }
    if (disk_full) {
      place_waiting();
      for (const auto& file : files.subspan(start)) finished(file, no_room());
      return true;
    }
    auto jobs =
        request_links(session, files.subspan(start, std::min(kBatchSize, files.size() - start)), folder);
    if (!jobs) {
      // The files verified before stay placed and recorded.
      place_waiting();
      return std::unexpected(std::move(jobs.error()));
    }
    if (!options.places.empty()) {
      for (std::size_t i = 0; i < jobs->size(); ++i)
        (*jobs)[i].dest = path_from_text(options.places[start + i]);
    }
    if (!options.replaceable.empty()) {
      for (std::size_t i = 0; i < jobs->size(); ++i) (*jobs)[i].replaceable = options.replaceable[start + i];
    }
    std::size_t handled = 0;
    FolderCache folders(folder);
    run_parallel(
        jobs->size(), options.parallel,
        [&](std::size_t i) -> std::expected<VerifiedFile, std::string> {
          if (disk_full) return no_room();
          auto ticket = options.watch->watch();
          auto connection = connections.take();
          auto outcome =
              run_job((*jobs)[i], JobContext{ticket.get(), lib.db.get(), connection.get(), &folders});
          connections.give(std::move(connection));
          // Set here, on the worker, so that the next file this worker takes does not start.
          if (!outcome && outcome.error() == kDiskFullText) disk_full = true;
          if (outcome && lib.on_verified) {
            const auto& content = outcome->content;
            lib.on_verified(app, outcome->part, (*jobs)[i].file.sha256,
                            content ? std::optional<std::string_view>(*content) : std::nullopt);
          }
          // Only the hook needs the bytes; the group waiting to be placed holds none.
          if (outcome) outcome->content.reset();
          return outcome;
        },
        [&](std::size_t i, std::expected<VerifiedFile, std::string> outcome) {
          ++handled;
          if (outcome) {
            waiting.push_back(start + i);
            verified.push_back(std::move(*outcome));
            waiting_bytes += (*jobs)[i].file.bytes;
          } else {
            finished((*jobs)[i].file, std::unexpected(std::move(outcome.error())));
          }
          // A batch's last group goes on into the next batch and is placed with its first files, while
          // the others download: never between two batches, where every download would wait for it.
          const bool batch_done = handled == jobs->size();
          const bool last_batch = start + jobs->size() == files.size();
          if (batch_done && !last_batch) return;
          if (batch_done || waiting.size() >= kBatchSize || waiting_bytes >= kPlaceGroupBytes)
            place_waiting();
        });
  }
  place_waiting();
  return true;
}

}  // namespace porvik

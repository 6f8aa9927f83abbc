#include "sync/fetch_batches.h"

#include <algorithm>

#include "app/state.h"
#include "audition/summary_cache.h"
#include "sync/parallel.h"
#include "sync/plan_paths.h"

namespace porvik {

std::expected<bool, std::string> fetch_in_batches(Library& lib, AppHandle& app, const Session& session,
                                                  std::span<const ManifestFile> files,
                                                  const std::filesystem::path& folder, const FetchOptions& options,
                                                  const FetchFinished& finished) {
  for (std::size_t start = 0; start < files.size(); start += kBatchSize) {
    if (options.stop.stop_requested()) return false;
    auto jobs = request_links(session, files.subspan(start, std::min(kBatchSize, files.size() - start)), folder);
    if (!jobs) return std::unexpected(std::move(jobs.error()));
    if (!options.places.empty()) {
      for (std::size_t i = 0; i < jobs->size(); ++i) (*jobs)[i].dest = path_from_text(options.places[start + i]);
    }
    run_parallel(
        jobs->size(), options.parallel,
        [&](std::size_t i) {
          auto ticket = options.watch->watch();
          auto placed = run_job((*jobs)[i], JobContext{ticket.get(), lib.db.get()});
          if (placed) summarize_new_file(app, (*jobs)[i].dest, (*jobs)[i].file.sha256);
          return placed;
        },
        [&](std::size_t i, std::expected<PlacedFile, std::string> outcome) {
          finished((*jobs)[i].file, std::move(outcome));
        });
  }
  return true;
}

}  // namespace porvik

#include "sync/verify.h"

#include <algorithm>
#include <span>
#include <vector>

#include "base/app_handle.h"
#include "common/parallel.h"
#include "platform/files.h"
#include "store/database.h"
#include "sync/download.h"
#include "sync/fetch_batches.h"
#include "sync/hashing.h"
#include "sync/library.h"
#include "sync/ownership.h"
#include "sync/plan_paths.h"
#include "sync/sync_lock.h"

namespace porvik {

namespace {

// One file's check: its look when it matched its hash, else nothing (missing, unreadable or other
// content).
struct Checked {
  bool stopped = false;
  std::optional<FileStamp> good;
};

constexpr std::uint64_t kProgressSteps = 200;

Checked check_file(const LocalFile& row, std::stop_token stop) {
  const auto path = path_from_text(row.local_path);
  // Taken before hashing: a change made while the file is read shows at the next look.
  const auto look = file_stamp(path);
  if (!look) return {};
  const auto digest = sha256_file(path, stop);
  if (stop.stop_requested()) return {true, std::nullopt};
  if (!digest || *digest != row.file.sha256) return {};
  return {false, look};
}

// The look of a file that failed its check when it still looks as it did when it was verified: its
// bytes were damaged, not edited, and the repair may replace it. Nothing for a file changed since
// (someone wrote it: the repair keeps it aside) or one whose row has no look to compare.
std::optional<FileStamp> damaged_look(const LocalFile& row, const KnownFile* known) {
  const auto stamp = known ? known->stamp() : std::nullopt;
  if (!stamp) return std::nullopt;
  const auto look = regular_file_look(path_from_text(row.local_path));
  if (!look || *look != *stamp) return std::nullopt;
  return look;
}

// A check of a large library goes through thousands of small files a second; the page needs a few
// hundred steps per phase, not one per file. The first and the last always go out.
bool worth_sending(const VerifyProgress& p) {
  const std::uint64_t step = std::max<std::uint64_t>(1, p.files_total / kProgressSteps);
  return p.files_done == p.files_total || p.files_done % step == 0;
}

}  // namespace

Json VerifyProgress::to_json() const {
  Json o = Json::object();
  o["filesDone"] = files_done;
  o["filesTotal"] = files_total;
  o["bytesDone"] = bytes_done;
  o["bytesTotal"] = bytes_total;
  o["phase"] = phase;
  return o;
}

Json VerifyResult::to_json() const {
  Json o = Json::object();
  o["checked"] = checked;
  o["repaired"] = repaired;
  o["failed"] = failed;
  o["kept"] = kept;
  return o;
}

void cancel_verify(Library& lib) {
  lib.verify_stop.with([](std::stop_source& source) { source.request_stop(); });
}

std::expected<VerifyResult, std::string> verify_library(Library& lib, AppHandle& app, const Session& session,
                                                        const VerifyOptions& options) {
  auto lock = take_sync_lock(lib);
  if (!lock) return std::unexpected(std::move(lock.error()));
  // A fresh stop for this check, set only once the lock is ours, so a refused second check cannot
  // take cancel_verify away from the one under way.
  std::stop_source stop;
  lib.verify_stop.set(stop);
  std::stop_callback forward(options.stop, [stop]() mutable { stop.request_stop(); });
  const std::stop_token stopping = stop.get_token();

  auto rows = lib.db->list_files();
  if (!rows) return std::unexpected(std::move(rows.error()));
  // What each file looked like when it was verified, read before the check forgets the looks of
  // the files that fail it.
  auto known = lib.db->known_files();
  if (!known) return std::unexpected(std::move(known.error()));

  VerifyResult result;
  VerifyProgress progress{kCheckingPhase, 0, rows->size(), 0, 0};
  for (const auto& row : *rows) progress.bytes_total += row.file.bytes;
  app.emit(kVerifyProgressEvent, progress.to_json());

  std::vector<ManifestFile> to_repair;
  std::vector<std::string> repair_paths;
  std::vector<std::optional<FileStamp>> replaceable;
  run_parallel(
      rows->size(), options.parallel_hashes,
      [&](std::size_t i) {
        return stopping.stop_requested() ? Checked{true, std::nullopt} : check_file((*rows)[i], stopping);
      },
      [&](std::size_t i, Checked checked) {
        const LocalFile& row = (*rows)[i];
        if (checked.stopped) return;
        ++result.checked;
        if (checked.good) {
          lib.db->record_stamp(row.file.sample_id, row.local_path, *checked.good);
        } else {
          // Until it is repaired, its look no longer stands for it: a sync hashes it again.
          lib.db->forget_stamp(row.file.sample_id);
          to_repair.push_back(row.file);
          repair_paths.push_back(row.local_path);
          replaceable.push_back(damaged_look(row, known->find(row.file.sample_id)));
        }
        ++progress.files_done;
        progress.bytes_done += row.file.bytes;
        if (worth_sending(progress)) app.emit(kVerifyProgressEvent, progress.to_json());
      });
  if (stopping.stop_requested()) return std::unexpected(std::string(kVerifyStoppedText));
  if (to_repair.empty()) return result;

  progress = VerifyProgress{kRepairingPhase, 0, to_repair.size(), 0, 0};
  for (const auto& file : to_repair) progress.bytes_total += file.bytes;
  app.emit(kVerifyProgressEvent, progress.to_json());

  StallWatch watch(app.clock(), options.stall_period, stopping);
  // Repaired where the index has them, which is where the page and the DAW look for them.
  auto fetched =
      fetch_in_batches(lib, app, session, to_repair, lib.folder.copy(),
                       FetchOptions{options.parallel_downloads, &watch, stopping, repair_paths, replaceable},
                       [&](const ManifestFile& file, std::expected<PlacedFile, std::string> outcome) {
                         if (outcome) {
                           lib.db->record_file(file, outcome->local_path);
                           if (outcome->stamp)
                             lib.db->record_stamp(file.sample_id, outcome->local_path, *outcome->stamp);
                           if (outcome->kept)
                             result.kept.push_back(kept_file_line(file.name, *outcome->kept));
                           ++result.repaired;
                         } else {
                           ++result.failed;
                         }
                         ++progress.files_done;
                         progress.bytes_done += file.bytes;
                         if (worth_sending(progress)) app.emit(kVerifyProgressEvent, progress.to_json());
                       });
  if (!fetched) return std::unexpected(std::move(fetched.error()));
  if (!*fetched || stopping.stop_requested()) return std::unexpected(std::string(kVerifyStoppedText));
  return result;
}

}  // namespace porvik

/*
 * Turns the outcome of a sync or a library check into log lines, the details first and the summary
 * last. The summary is a warning when the run or a file failed, otherwise plain information. A
 * sync's summary is also stored in lib.last_outcome, while a check leaves nothing outside the log.
 */
#include "sync/sync_log.h"

#include "common/log.h"
#include "sync/library.h"

namespace porvik {

std::string sync_outcome_text(const std::expected<SyncResult, std::string>& outcome) {
  if (!outcome) return "failed: " + outcome.error();
  return fmt::format("{} downloaded, {} up to date, {} removed, {} failed", outcome->downloaded,
                     outcome->up_to_date, outcome->removed, outcome->failed.size());
}

void log_sync_outcome(Library& lib, const std::expected<SyncResult, std::string>& outcome) {
  auto text = sync_outcome_text(outcome);
  if (!outcome) {
    log::warn("sync {}", text);
  } else {
    for (const auto& failed : outcome->failed) log::warn("sync: file failed: {}", failed);
    for (const auto& kept : outcome->kept) log::info("sync: {}", kept);
    if (outcome->room) {
      log::warn("sync: not enough space: {} bytes left out, {} bytes free", outcome->room->needed_bytes,
                outcome->room->free_bytes);
    }
    if (outcome->held) {
      log::warn("sync: {} sounds ({} bytes) left the library; none removed until the user agrees",
                outcome->held->files, outcome->held->bytes);
    }
    if (outcome->not_kept) log::info("sync: {} sounds of packs not kept here skipped", outcome->not_kept);
    // Files left out for lack of space are in failed too, so they make the summary a warning; held
    // sounds alone do not.
    if (outcome->failed.empty()) {
      log::info("sync: {}", text);
    } else {
      log::warn("sync: {}", text);
    }
  }
  // Moved last, since the lines above still use the text. A failed run is stored as well, as
  // "failed: " and its error.
  lib.last_outcome.set(std::move(text));
}

void log_verify_outcome(const std::expected<VerifyResult, std::string>& outcome) {
  if (!outcome) return log::warn("library check failed: {}", outcome.error());
  for (const auto& kept : outcome->kept) log::info("library check: {}", kept);
  const auto text = fmt::format("library check: {} checked, {} repaired, {} could not be repaired",
                                outcome->checked, outcome->repaired, outcome->failed);
  if (outcome->failed == 0) {
    log::info("{}", text);
  } else {
    log::warn("{}", text);
  }
}

}  // namespace porvik

#pragma once

#include <expected>
#include <string>

#include "sync/sync_run.h"
#include "sync/verify.h"

// What a sync and a library check tell the log: one line for the outcome, and one for each file that
// failed or was kept aside. Names and the errors' texts only, never a link.
namespace porvik {

// The outcome's line without the time ("3 downloaded, 10 up to date, 0 removed, 1 failed"), or the
// error: the log's line and the last outcome that diagnostics show.
std::string sync_outcome_text(const std::expected<SyncResult, std::string>& outcome);

// Logs the outcome and remembers its line in `lib.last_outcome`.
void log_sync_outcome(Library& lib, const std::expected<SyncResult, std::string>& outcome);

void log_verify_outcome(const std::expected<VerifyResult, std::string>& outcome);

}  // namespace porvik

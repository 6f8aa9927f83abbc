#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"

namespace porvik {

struct Library;
struct Session;
class AppHandle;

inline constexpr std::string_view kVerifyProgressEvent = "verify-progress";
inline constexpr std::string_view kVerifyStoppedText = "The check was stopped.";
inline constexpr std::string_view kCheckingPhase = "checking";
inline constexpr std::string_view kRepairingPhase = "repairing";

// The payload of verify-progress: like sync-progress, the files and bytes done so far, of the phase
// named last ("checking", then "repairing" when something needs fetching again).
struct VerifyProgress {
  std::string_view phase = kCheckingPhase;
  std::uint64_t files_done = 0;
  std::uint64_t files_total = 0;
  std::uint64_t bytes_done = 0;
  std::uint64_t bytes_total = 0;

  Json to_json() const;
};

// What a check did: files of the index checked, files fetched again and verified, files that could
// not be, and the files changed by someone since they were verified that were moved aside for the
// repair ("{name}: your file was kept as {new name}").
struct VerifyResult {
  std::uint64_t checked = 0;
  std::uint64_t repaired = 0;
  std::uint64_t failed = 0;
  std::vector<std::string> kept;

  Json to_json() const;
};

struct VerifyOptions {
  std::size_t parallel_hashes = 4;
  std::size_t parallel_downloads = 4;
  std::chrono::milliseconds stall_period = std::chrono::seconds(60);
  // Stops the check as cancel_verify does (the program is quitting).
  std::stop_token stop;
};

// Checks every file of the index against its recorded hash (several at once), then fetches again,
// where it was recorded, every file that is missing or differs: one that still looks as it did when
// verified was damaged and is replaced; one changed since (an edit) is kept aside under a new name
// first. Sends verify-progress events at the start of each phase and as its files finish (after each
// one, or about 200 times in a large phase). Holds the sync lock throughout, so it never runs beside a
// sync. A stop request (cancel_verify) ends it with kVerifyStoppedText; what it repaired so far stays
// repaired.
[[nodiscard]] std::expected<VerifyResult, std::string> verify_library(Library& lib, AppHandle& app,
                                                                      const Session& session,
                                                                      const VerifyOptions& options = {});

// Asks the check under way, if any, to stop.
void cancel_verify(Library& lib);

}  // namespace porvik

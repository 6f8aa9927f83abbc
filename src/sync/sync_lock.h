#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "common/async_lock.h"
#include "platform/file_lock.h"

namespace porvik {

struct Library;

inline constexpr std::string_view kSyncRunningText = "A sync is already running.";

// What a run over the sync folder holds from its first step to its end: sync_guard in this process
// and the lock file, which other processes of the user take as well.
struct SyncLock {
  AsyncLock::Guard guard;
  std::optional<FileLock> file;
};

// Takes both without waiting: kSyncRunningText when either is held, or the system's text when the
// lock file cannot be opened.
[[nodiscard]] std::expected<SyncLock, std::string> take_sync_lock(Library& lib);

}  // namespace porvik

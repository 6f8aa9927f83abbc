/*
 * Takes the guard of this process first and the lock file second, giving the guard back when the
 * file is refused.
 */
#include "sync/sync_lock.h"

#include "sync/library.h"

namespace porvik {

std::expected<SyncLock, std::string> take_sync_lock(Library& lib) {
  auto guard = lib.sync_guard.try_lock();
  if (!guard) return std::unexpected(std::string(kSyncRunningText));
  // Without a lock file path, the guard alone makes the lock.
  if (lib.sync_lock_path.empty()) return SyncLock{std::move(*guard), std::nullopt};
  auto file = FileLock::try_lock(lib.sync_lock_path);
  if (!file) return std::unexpected(std::move(file.error()));
  // An empty optional is no error: someone else holds the file.
  if (!*file) return std::unexpected(std::string(kSyncRunningText));
  return SyncLock{std::move(*guard), std::move(*file)};
}

}  // namespace porvik

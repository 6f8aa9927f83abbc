/*
 * Keeps finished files in a folder and holds their total size down by deleting those with the
 * oldest write times. reuse_copy stamps a file it finds with the current time and trim_copies
 * sorts by that stamp, so the file system itself carries the record of use.
 */
#include "match/copy_cache.h"

#include <algorithm>
#include <vector>

#include "platform/files.h"

namespace porvik::match {

namespace fs = std::filesystem;

fs::path copies_folder(const fs::path& cache_dir) {
  return cache_dir / "match";
}

bool reuse_copy(const fs::path& copy) {
  std::error_code ec;
  if (!fs::is_regular_file(copy, ec)) return false;
  fs::last_write_time(copy, fs::file_time_type::clock::now(), ec);  // only the order of eviction
  return true;
}

std::expected<void, std::string> store_copy(const fs::path& copy, std::string_view bytes) {
  std::error_code ec;
  fs::create_directories(copy.parent_path(), ec);
  if (ec) return std::unexpected(os_error_text(ec));
  return write_file_atomic(copy, bytes);
}

void trim_copies(const fs::path& folder, std::uint64_t cap, const fs::path& keep) {
  struct Copy {
    fs::path path;
    std::uint64_t size;
    fs::file_time_type used;
  };
  std::vector<Copy> copies;
  std::uint64_t total = 0;
  std::error_code ec;
  // A missing folder or a failed step sets `ec` and ends the walk; trimming goes on with what was
  // gathered.
  for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code entry_ec;
    if (!it->is_regular_file(entry_ec)) continue;
    const auto size = it->file_size(entry_ec);
    if (entry_ec) continue;
    const auto used = it->last_write_time(entry_ec);
    if (entry_ec) continue;
    copies.push_back({it->path(), size, used});
    total += size;
  }
  if (total <= cap) return;
  std::sort(copies.begin(), copies.end(), [](const Copy& a, const Copy& b) { return a.used < b.used; });
  for (const auto& copy : copies) {
    if (total <= cap) break;
    // Its size still counts in `total`, so other copies make room for it. With a cap of 100 and
    // sizes 60, 50 and 30 from oldest to newest, removing the 60 leaves 80 and stops.
    if (copy.path == keep) continue;
    std::error_code removed;
    if (!fs::remove(copy.path, removed)) continue;
    total -= copy.size;
    std::error_code ignored;
    if (copy.path.parent_path() != folder) fs::remove(copy.path.parent_path(), ignored);  // only if empty
  }
}

}  // namespace porvik::match

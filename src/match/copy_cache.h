#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace porvik::match {

// Matched copies live in the cache folder, one folder per source content, tempo and shift, holding the
// copy under the name it is dragged by: match/<sha256>-<tempo>-<shift>/<name>.wav. The page is served
// this folder.
std::filesystem::path copies_folder(const std::filesystem::path& cache_dir);

// How much the copies may take together before the oldest go: 1 GiB.
inline constexpr std::uint64_t kDefaultCacheCap = std::uint64_t(1) << 30;

// A copy that is there already, its time touched so it counts as used now (the cap removes the least
// recently used first). False when there is none.
bool reuse_copy(const std::filesystem::path& copy);

// Writes a copy aside in its folder, flushes it to the disk and renames it whole into place, so no
// half-written copy is ever at `copy`. The error is the system's text.
[[nodiscard]] std::expected<void, std::string> store_copy(const std::filesystem::path& copy,
                                                          std::string_view bytes);

// Removes the least recently used copies (and the folders they leave empty) until all of them take at
// most `cap` bytes; `keep` (the copy just made) stays whatever its size. Failures are ignored: the
// next copy tries again.
void trim_copies(const std::filesystem::path& folder, std::uint64_t cap, const std::filesystem::path& keep);

}  // namespace porvik::match

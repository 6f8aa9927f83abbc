#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace porvik {

class AppHandle;

// Summaries are kept in the cache folder's summary store (audition/summary_store.h), one per content:
// same content, same picture, so a file renamed, moved or synced into another folder needs no second
// reading.

// The summary of one file as compact JSON text (`null`: no picture), from the cache or made now and
// cached. A file that cannot be read (not there yet, no permission) is answered `null` and not
// cached, so it gets its picture once it is there.
std::string cached_summary(const std::filesystem::path& cache_dir, std::string_view sha256,
                           const std::filesystem::path& file);

// Made on the download workers right after a file is verified, at its temporary path (the composition
// root gives it to sync as its on_verified hook): from `content` when the download kept the file's bytes
// (a small one), without reading the file again. Failures are ignored: the page asks again on first need.
void summarize_new_file(AppHandle& app, const std::filesystem::path& file, std::string_view sha256,
                        std::optional<std::string_view> content);
// Once a sync's downloads have ended (its on_fetched hook): the pictures made for them are written to the
// store together.
void keep_new_summaries(AppHandle& app);

// One request of the page: the files in view, each with its content hash and its path in the sync folder.
struct SummaryRequest {
  std::string sha256;
  std::filesystem::path path;
};

// The answer's compact text: an object from each hash to its summary (or null). A path outside the
// sync folder, or a hash that is not 64 lower-case hexadecimal digits, answers null without a read.
std::string sound_summaries(const std::filesystem::path& cache_dir, const std::filesystem::path& sync_folder,
                            const std::vector<SummaryRequest>& files);

// At most this many files per call: a screenful is about twenty rows.
inline constexpr std::size_t kMaxSummariesPerCall = 200;

}  // namespace porvik

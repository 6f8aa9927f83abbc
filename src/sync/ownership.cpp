/*
 * Tells the sync's own files from the user's by their recorded look, and moves the user's out of a
 * download's way without overwriting. make_way compares the plain file at a spot with the stamp it
 * is given and passes a stranger to keep_aside, which tries kept_name's candidates in turn until
 * one can be taken. The path-based checks answer the same question for callers that hold a row's
 * stamp and hash.
 */
#include "sync/ownership.h"

#include <fmt/format.h>

#include <system_error>

#include "sync/hashing.h"
#include "sync/plan_paths.h"

namespace porvik {

namespace fs = std::filesystem;

namespace {

// Failure lines of a download whose destination holds a file of the user's that cannot be moved.
constexpr std::string_view kKeepAsideFailedFormat =
    "your file is in the way and could not be moved aside: {}";
constexpr std::string_view kNoKeptNameText =
    "your file is in the way and every name to keep it under is taken";

// Kept names tried before giving up: far more than anyone keeps by hand, few enough to end quickly
// on a folder that refuses every name.
constexpr std::uint32_t kKeptNames = 10'000;

}  // namespace

std::string kept_file_line(std::string_view sound_name, std::string_view kept) {
  return fmt::format(fmt::runtime(kKeptFileFormat), sound_name, kept);
}

std::optional<FileStamp> regular_file_look(const fs::path& path) {
  std::error_code ec;
  // A failed status query never counts as a regular file, so a missing or unreachable path gives
  // nothing instead of throwing.
  if (!fs::is_regular_file(fs::symlink_status(path, ec))) return std::nullopt;
  return file_stamp(path);
}

bool still_verified(const fs::path& path, const std::optional<FileStamp>& stamp, std::string_view sha256) {
  const auto look = regular_file_look(path);
  if (!look) return false;
  // A stamp settles it alone: a file rewritten with identical bytes but a new look is no longer
  // ours, and nothing is hashed.
  if (stamp) return *look == *stamp;
  const auto digest = sha256_file(path);
  return digest && *digest == sha256;
}

std::string kept_name(std::string_view name, std::uint32_t n) {
  const auto dot = name.rfind('.');
  // The last dot splits the name unless it leads it: "a.b.wav" with n = 2 gives "a.b (kept
  // 2).wav", ".cfg" gives ".cfg (kept 2)".
  const std::size_t stem = dot != std::string_view::npos && dot != 0 ? dot : name.size();
  return fmt::format("{} (kept {}){}", name.substr(0, stem), n, name.substr(stem));
}

fs::path kept_path(const fs::path& path, std::uint32_t n) {
  return path.parent_path() / path_from_text(kept_name(path_text(path.filename()), n));
}

std::expected<std::string, std::string> keep_aside(const FileSpot& spot) {
  for (std::uint32_t n = 1; n <= kKeptNames; ++n) {
    std::string kept = kept_name(spot.name, n);
    auto moved = spot.folder.rename_exclusive(spot.name, kept);
    // An error ends the search at once; only a false answer, a name already taken, goes on to the
    // next number.
    if (!moved) return std::unexpected(fmt::format(fmt::runtime(kKeepAsideFailedFormat), moved.error()));
    if (*moved) return kept;
  }
  return std::unexpected(std::string(kNoKeptNameText));
}

std::expected<std::optional<std::string>, std::string> make_way(const FileSpot& spot,
                                                                const std::optional<FileStamp>& ours) {
  const auto entry = spot.folder.stat_no_follow(spot.name);
  if (!entry || entry->kind != platform::FolderEntry::Kind::File) return std::nullopt;
  // Content is not compared, so without `ours` even a file with the download's own bytes is kept
  // aside.
  if (ours && entry->stamp == *ours) return std::nullopt;
  auto kept = keep_aside(spot);
  if (!kept) return std::unexpected(std::move(kept.error()));
  return std::move(*kept);
}

}  // namespace porvik

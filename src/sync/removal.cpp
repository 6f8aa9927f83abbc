/*
 * Deletes a recorded file only while it is still the one that was verified, then removes the
 * folders this leaves empty, up to but not including the sync folder.
 */
#include "sync/removal.h"

#include <span>
#include <string_view>
#include <vector>

#include "sync/file_spot.h"
#include "sync/hashing.h"
#include "sync/plan_paths.h"

namespace porvik {

namespace fs = std::filesystem;

RecordedFileRemover::RecordedFileRemover(const fs::path& folder)
    : folder_(folder), folder_text_(path_text(folder)) {}

bool RecordedFileRemover::remove_if_verified(const KnownFile& row) {
  const std::string path = row.local_path();
  std::expected<FileSpot, std::string> spot = std::unexpected(std::string());
  const bool below = components_below(folder_text_, path).has_value();
  if (below) {
    // The sync folder is opened once for all the files in it.
    if (!root_) root_ = platform::FolderHandle::open_root(folder_, false);
    // A failed open is kept in root_ too, so every later row below the folder returns false here
    // without another try.
    if (!*root_) return false;
    spot = reach_file(**root_, folder_text_, path, false);
  } else {
    spot = reach_file(path_from_text(path).parent_path(), path, false);
  }
  if (!spot) return false;
  // Links are not followed, so a link at this name is not a File and stays.
  const auto entry = spot->folder.stat_no_follow(spot->name);
  if (!entry || entry->kind != platform::FolderEntry::Kind::File) return false;
  // A row with a stamp is settled without reading the file; only one without a stamp costs a full
  // hash.
  if (const auto stamp = row.stamp()) {
    if (entry->stamp != *stamp) return false;
  } else if (const auto digest = sha256_file(path_from_text(path)); !digest || !row.sha256_is(*digest)) {
    return false;
  }
  const auto removed = spot->folder.remove_file(spot->name);
  if (!removed || !*removed) return false;
  if (below) remove_emptied_folders(**root_, folder_text_, path);
  return true;
}

void remove_emptied_folders(const platform::FolderHandle& root, std::string_view root_text,
                            std::string_view path) {
  const auto below = components_below(root_text, path);
  // A file directly in the root has one component and no folder to remove.
  if (!below || below->size() < 2) return;
  const std::span<const std::string_view> components(*below);
  // Deepest first: each folder is removed from the one above it, and the first one still holding
  // anything ends the walk.
  for (std::size_t depth = components.size() - 1; depth > 0; --depth) {
    // For A/B/k.wav, depth 2 opens A and removes B, then depth 1 opens the root itself (no
    // components) and removes A.
    auto parent = root.open_folder(components.first(depth - 1), false);
    if (!parent) return;
    const auto gone = parent->remove_empty_folder(components[depth - 1]);
    if (!gone || !*gone) return;
  }
}

}  // namespace porvik

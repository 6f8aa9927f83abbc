/*
 * Turns a path's text into an open folder handle plus a file name, after checking that the path
 * lies below the root. The one-off route opens the root and walks down from it for each call,
 * while the cached route looks for a folder already open and walks only on a miss. Failures come
 * back as message text.
 */
#include "sync/file_spot.h"

#include <span>

#include "sync/plan_paths.h"

namespace porvik {

std::expected<FileSpot, std::string> reach_file(const std::filesystem::path& root, std::string_view path,
                                                bool create) {
  const std::string root_text = path_text(root);
  // Checked before the root is opened (or made): a path elsewhere touches nothing.
  if (!components_below(root_text, path)) return std::unexpected(std::string(kNotInSyncFolderText));
  auto folder = platform::FolderHandle::open_root(root, create);
  if (!folder) return std::unexpected(std::move(folder.error()));
  return reach_file(*folder, root_text, path, create);
}

std::expected<FileSpot, std::string> reach_file(const platform::FolderHandle& root,
                                                std::string_view root_text, std::string_view path,
                                                bool create) {
  const auto below = components_below(root_text, path);
  if (!below) return std::unexpected(std::string(kNotInSyncFolderText));
  const std::span<const std::string_view> components(*below);
  // The last component is the file's name, so it is left out of the walk: for root /s and path
  // /s/Drums/Kick.wav only Drums is opened.
  auto folder = root.open_folder(components.first(components.size() - 1), create);
  if (!folder) return std::unexpected(std::move(folder.error()));
  return FileSpot{std::move(*folder), std::string(components.back())};
}

// root_text_ reads root_, not the moved-from parameter, so root_ must stay declared before it.
FolderCache::FolderCache(std::filesystem::path root) : root_(std::move(root)), root_text_(path_text(root_)) {}

std::expected<FileSpot, std::string> FolderCache::reach(std::string_view path) {
  const auto below = components_below(root_text_, path);
  if (!below) return std::unexpected(std::string(kNotInSyncFolderText));
  // The subtraction needs name to be a view into path itself. For /s/Drums/Kick.wav the name
  // starts at 9, giving the key /s/Drums/ with its separator.
  const std::string_view name = below->back();
  // The folder's path text: all of `path` up to its last component, the folders' names seen as they are.
  const std::string_view folder_text = path.substr(0, static_cast<std::size_t>(name.data() - path.data()));
  std::optional<platform::FolderHandle> root;
  {
    std::lock_guard lock(mutex_);
    for (const auto& [text, folder] : folders_) {
      if (text == folder_text) return FileSpot{folder, std::string(name)};
    }
    root = root_handle_;
  }
  if (!root) {
    auto opened = platform::FolderHandle::open_root(root_, true);
    if (!opened) return std::unexpected(std::move(opened.error()));
    root = std::move(*opened);
    std::lock_guard lock(mutex_);
    // Another worker may have stored its root meanwhile; that one stays, and this call goes on
    // with its own.
    if (!root_handle_) root_handle_ = root;
  }
  const std::span<const std::string_view> components(*below);
  auto folder = root->open_folder(components.first(components.size() - 1), true);
  if (!folder) return std::unexpected(std::move(folder.error()));
  {
    // Two workers may have opened the same folder at once: either handle serves.
    std::lock_guard lock(mutex_);
    folders_.emplace_back(std::string(folder_text), *folder);
  }
  return FileSpot{std::move(*folder), std::string(name)};
}

}  // namespace porvik

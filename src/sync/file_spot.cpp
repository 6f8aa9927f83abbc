/*
 * Splits a path into its components below the root, opens all but the last as folders, and returns
 * the innermost folder's handle with the last component as the file name.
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
  // The last component is left out because it names the file, which need not exist yet. For root
  // /s and path /s/a/b.wav, folder a is opened and b.wav becomes the name; for /s/b.wav the list
  // of folders is empty.
  auto folder = root.open_folder(components.first(components.size() - 1), create);
  if (!folder) return std::unexpected(std::move(folder.error()));
  return FileSpot{std::move(*folder), std::string(components.back())};
}

}  // namespace porvik

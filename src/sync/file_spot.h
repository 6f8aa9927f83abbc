#pragma once

#include <expected>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/folder_handle.h"

namespace porvik {

// The message of a file that is to be written where it would not lie below the sync folder (a repair
// of a file the index has in an earlier sync folder).
inline constexpr std::string_view kNotInSyncFolderText = "refused: the file is not in the sync folder";

// A file of the sync: the folder it lies in, reached from the sync folder one step at a time without
// following a link, and its name there.
struct FileSpot {
  platform::FolderHandle folder;
  std::string name;
};

// Reaches `path` (text, as the index keeps paths) from `root`, below which it must lie component by
// component. With `create`, the root and the folders between are made as needed.
[[nodiscard]] std::expected<FileSpot, std::string> reach_file(const std::filesystem::path& root,
                                                              std::string_view path, bool create);
// The same from a root already open, whose path is `root_text`.
[[nodiscard]] std::expected<FileSpot, std::string> reach_file(const platform::FolderHandle& root,
                                                              std::string_view root_text,
                                                              std::string_view path, bool create);

// The folders of a batch of downloads into one sync folder, each reached from it (as reach_file, with
// `create`) once and then shared by every file of the batch that goes into it: a hundred files of one
// folder open it once, not a hundred times. Held for one batch only, as each file holds its own folder
// until its group is placed. Safe to share between the download workers.
class FolderCache {
 public:
  explicit FolderCache(std::filesystem::path root);

  // What reach_file(root, path, true) answers, from a folder already open when there is one. A failure
  // is not kept: the next file asks again.
  [[nodiscard]] std::expected<FileSpot, std::string> reach(std::string_view path);

 private:
  std::mutex mutex_;  // guards the two below, never across the opening of a folder
  std::optional<platform::FolderHandle> root_handle_;
  std::vector<std::pair<std::string, platform::FolderHandle>> folders_;  // by their path text
  std::filesystem::path root_;
  std::string root_text_;
};

}  // namespace porvik

#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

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

}  // namespace porvik

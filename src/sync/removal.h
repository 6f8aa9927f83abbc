#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/folder_handle.h"
#include "store/known_files.h"

namespace porvik {

// Removes the folders on the way from `root` (open, its path `root_text`) to the file at `path` that
// are empty now, deepest first, up to but not including the root: the sync made them for its sounds.
void remove_emptied_folders(const platform::FolderHandle& root, std::string_view root_text,
                            std::string_view path);

// Removes the files of rows the library no longer keeps here, but never a folder's content, and never
// through a link: a file below the sync folder is reached from it one step at a time, and one that
// lies elsewhere (in an earlier sync folder) from the folder it lies in, which the user chose then; a
// link where the file is stays too. Whatever goes wrong is ignored, since the row is dropped either
// way and the file then simply stays untracked.
class RecordedFileRemover {
 public:
  explicit RecordedFileRemover(const std::filesystem::path& folder);

  // Deletes the row's file only while it is still the file the sync verified there: a plain file
  // that looks as it did then, or, for a row from before such looks were kept, whose content still
  // hashes to the row's. Below the sync folder, the folders on the file's way that it leaves empty
  // go with it (the sync made them for its sounds; the sync folder itself stays). Answers whether a
  // file went.
  bool remove_if_verified(const KnownFile& row);

 private:
  std::filesystem::path folder_;
  std::string folder_text_;
  std::optional<std::expected<platform::FolderHandle, std::string>> root_;
};

}  // namespace porvik

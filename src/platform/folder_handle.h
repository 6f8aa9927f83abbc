#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "platform/files.h"

// The sync's own files below the sync folder, reached without following a link. The sync folder and
// the path to it are the user's choice and may be links; below it every folder is opened one step at
// a time, relative to the one before (on Windows: each folder checked and held open, so none can be
// swapped for another while it is used), and a symbolic link (on Windows any reparse point) where a
// folder or file of ours goes refuses the operation instead of being followed. Names are one
// component each: the system's bytes, UTF-8 on Windows. Errors are the system's texts, except for the
// one below.
namespace porvik::platform {

// The error of any operation that meets a link where one of our folders or files goes.
inline constexpr std::string_view kLinkInTheWayText = "refused: a link is in the way of the file";

// The error of open_existing_part when the file is not the one an earlier download left.
inline constexpr std::string_view kNotTheEarlierPartText = "the partial file is not as it was left";

// What stands at a name in a folder, seen without following a link.
struct FolderEntry {
  enum class Kind { Missing, File, Folder, Link, Other };
  Kind kind = Kind::Missing;
  FileStamp stamp;          // for a file: its size and modification time, as file_stamp gives them
  std::uint64_t names = 0;  // for a file: how many names (hard links) it has
};

class FolderHandle {
 public:
  // A folder the user chose (the sync folder), opened as named: it and the path to it may be links.
  // With `create`, it and its missing parents are made first.
  [[nodiscard]] static std::expected<FolderHandle, std::string> open_root(const std::filesystem::path& folder,
                                                                          bool create);

  // A folder below this one: each component opened relative to the one before, never through a link.
  // With `create`, missing ones are made.
  [[nodiscard]] std::expected<FolderHandle, std::string> open_folder(
      std::span<const std::string_view> components, bool create) const;

  [[nodiscard]] std::expected<FolderEntry, std::string> stat_no_follow(std::string_view name) const;

  // A new file of that name, for writing: created exclusively and never through a link. A regular
  // file already there (a download's leftover) is removed first; a link or a folder refuses.
  [[nodiscard]] std::expected<OutputFile, std::string> create_file(std::string_view name) const;

  // An earlier download's file, to continue: opened without following a link, and only when it is a
  // regular file of `size` bytes with no other name (a hard link would carry the writes elsewhere).
  // It can be read back from its start (OutputFile::read_from_start); writes go to its end.
  [[nodiscard]] std::expected<OutputFile, std::string> open_existing_part(std::string_view name,
                                                                          std::uint64_t size) const;

  // A file to add to at its end (a log): made when missing, opened without following a link, and only
  // when it is a regular file with no other name (a hard link would carry the writes elsewhere).
  // Answers the file and its size. Other processes may append to it and rename it meanwhile.
  [[nodiscard]] std::expected<std::pair<OutputFile, std::uint64_t>, std::string> open_to_append(
      std::string_view name) const;

  // Renames the file `from` over `to`, both in this folder. Refuses when either is a link, or when
  // `to` is a folder.
  [[nodiscard]] std::expected<void, std::string> rename(std::string_view from, std::string_view to) const;

  // Renames the regular file `from` to `to`, both in this folder, only while `to` is free: answers
  // false, and changes nothing, when anything is there. Refuses when `from` is a link.
  [[nodiscard]] std::expected<bool, std::string> rename_exclusive(std::string_view from,
                                                                  std::string_view to) const;

  // Deletes `name` only when it is a regular file; answers whether a file went (false: nothing was
  // there). A link refuses and stays; so does a folder.
  [[nodiscard]] std::expected<bool, std::string> remove_file(std::string_view name) const;

  // Moves the regular file `from` of this folder to `to` in `target`, only while `to` is free. Taken:
  // something is at `to`, and nothing changed. OtherDevice: the two folders are on different file
  // systems, nothing changed, and the caller copies instead. Refuses when `from` is a link.
  enum class MoveOutcome { Moved, Taken, OtherDevice };
  [[nodiscard]] std::expected<MoveOutcome, std::string> move_exclusive(std::string_view from,
                                                                       const FolderHandle& target,
                                                                       std::string_view to) const;

  // Deletes the folder `name` only when it is empty: answers whether it went (false: not empty, or
  // nothing there). A link or a file refuses and stays.
  [[nodiscard]] std::expected<bool, std::string> remove_empty_folder(std::string_view name) const;

  // Flushes this folder's entries (the renames into it) to the disk (on Windows every rename is
  // written through already).
  [[nodiscard]] std::expected<void, std::string> flush() const;

  // Flushes everything written on this folder's file system to the disk in one go: the data of every
  // file and the entries of every folder (on Linux syncfs, one journal commit for all of it). Answers
  // false, having flushed nothing, where the system has no such call (Windows): there each file is
  // flushed by itself (OutputFile::sync). A file flushed this way still checks its own data with
  // OutputFile::check_written.
  [[nodiscard]] std::expected<bool, std::string> flush_file_system() const;

  // Which file system the folder is on: folders that answer the same share one flush_file_system.
  [[nodiscard]] std::uint64_t file_system() const;

  // The folder's path: the root as given ("." for an empty one), then the components as opened.
  const std::filesystem::path& path() const { return path_; }

 private:
  struct Held;  // the system's handle of this folder, and on Windows those of the folders above it
  FolderHandle(std::shared_ptr<const Held> held, std::filesystem::path path)
      : held_(std::move(held)), path_(std::move(path)) {}

  std::shared_ptr<const Held> held_;
  std::filesystem::path path_;
};

}  // namespace porvik::platform

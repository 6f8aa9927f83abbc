#pragma once

#include <cstdint>
#include <cstdio>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

namespace porvik {

namespace platform {
class FolderHandle;
}

// The user-facing text of an operating-system error: its message and its number. A disk or quota that
// is full reads kDiskFullText on every system, so callers can tell it from other failures.
std::string os_error_text(const std::error_code& ec);
inline constexpr std::string_view kDiskFullText = "not enough space on the disk";

// Writes the whole of `content` to `path` through a temporary file beside it, flushed to the disk and
// then renamed over the destination (replace_file), so a reader never sees half a file and a power
// cut leaves the old file or the new one.
[[nodiscard]] std::expected<void, std::string> write_file_atomic(const std::filesystem::path& path,
                                                                 std::string_view content);

// Renames `from` over `to` and flushes the folder's entry to the disk, so the rename survives a
// power cut. Both must be in the same folder. The error is the system's text.
[[nodiscard]] std::expected<void, std::string> replace_file(const std::filesystem::path& from,
                                                            const std::filesystem::path& to);

// The two halves of replace_file, for a group of files: each renamed, then each folder's entries
// flushed once for all the renames into it (on Windows every rename is written through already, and
// flush_folder has nothing left to do).
[[nodiscard]] std::expected<void, std::string> rename_file(const std::filesystem::path& from,
                                                           const std::filesystem::path& to);
[[nodiscard]] std::expected<void, std::string> flush_folder(const std::filesystem::path& folder);

struct FileStamp;

// A file being written in one go: created or truncated (or kept, to append), written, its data
// flushed to the disk, closed. The errors are the system's texts.
class OutputFile {
 public:
  enum class Mode { Truncate, Append };
  [[nodiscard]] static std::expected<OutputFile, std::string> open(const std::filesystem::path& path,
                                                                   Mode mode);

  OutputFile(OutputFile&& other) noexcept : handle_(std::exchange(other.handle_, kClosed)) {}
  OutputFile& operator=(OutputFile&& other) noexcept;
  OutputFile(const OutputFile&) = delete;
  ~OutputFile();

  [[nodiscard]] std::expected<void, std::string> write(std::string_view data);
  // Starts writing the data written so far to the disk without waiting for it, so that a later
  // sync() of this file, and of the others started alike, waits for less (on Linux; elsewhere sync()
  // does it all).
  void start_sync();
  // Waits until the data written so far is on the disk.
  [[nodiscard]] std::expected<void, std::string> sync();
  // After its file system was flushed as a whole (FolderHandle::flush_file_system): waits until the
  // data written so far has been written out and answers whether that failed for this file, without
  // a flush of its own (on Windows the same as sync()).
  [[nodiscard]] std::expected<void, std::string> check_written();
  // What the file looks like now, seen through its handle: what file_stamp gives for its name once
  // nothing writes to it any more (a rename keeps it). Nothing where the system cannot tell it so
  // before the file is closed (Windows, which may settle the write time at the close): look by name.
  [[nodiscard]] std::optional<FileStamp> look() const;
  [[nodiscard]] std::expected<void, std::string> close();
  // Reads the file from its start, piece by piece, and answers how many bytes it read: a download
  // that continues hashes what it already has first. Only a file that FolderHandle opened to
  // continue can be read; writes still go to its end.
  [[nodiscard]] std::expected<std::uint64_t, std::string> read_from_start(
      const std::function<void(std::string_view)>& piece);

 private:
  friend class platform::FolderHandle;
  static constexpr std::intptr_t kClosed = -1;
  explicit OutputFile(std::intptr_t handle) : handle_(handle) {}
  std::intptr_t handle_ = kClosed;  // a descriptor, or a HANDLE on Windows
};

// What a file looks like from outside: its size and last modification time (following links). A
// file rewritten in place almost always changes one of them.
struct FileStamp {
  std::uint64_t size = 0;
  std::int64_t modified = 0;  // nanoseconds (100 ns units on Windows) since the system's epoch

  bool operator==(const FileStamp&) const = default;
};
std::optional<FileStamp> file_stamp(const std::filesystem::path& path);

// The looks of many files, one after another, as file_stamp gives them, for less: files of one folder
// that come in a row are looked up by name in the folder, which stays open (on Linux; Windows opens
// each file by its whole path). One per thread.
class FileStamper {
 public:
  FileStamper() = default;
  FileStamper(const FileStamper&) = delete;
  FileStamper& operator=(const FileStamper&) = delete;
  ~FileStamper();

  // `path` is text as the index stores paths: the system's bytes, UTF-8 on Windows.
  std::optional<FileStamp> stamp(std::string_view path);

 private:
  static constexpr std::intptr_t kNone = -1;
  std::string folder_;            // the folder last asked about; empty before the first
  std::string name_;              // room for the name asked about, kept between calls
  std::intptr_t handle_ = kNone;  // the folder, open; kNone when it could not be opened
};

// Reads a whole file; the error is the operating system's text.
[[nodiscard]] std::expected<std::string, std::string> read_file(const std::filesystem::path& path);

// A path as UTF-8 text; bytes that are not UTF-8 become U+FFFD.
std::string path_to_utf8(const std::filesystem::path& path);

// A path as the index and the page hold it, and back: on Linux its bytes as they are (a path that is not
// UTF-8 still finds its file again), on Windows UTF-8.
std::string path_text(const std::filesystem::path& path);
std::filesystem::path path_from_text(std::string_view text);

// A C stream reading the file at `path` (through system_path), or null with errno set.
std::unique_ptr<std::FILE, int (*)(std::FILE*)> open_for_reading(const std::filesystem::path& path);

// The path to hand to a file call of the system (std::filesystem included): on Windows its whole
// \\?\ form (platform/windows/long_path.h), so a path past 260 characters works; elsewhere the
// path itself.
std::filesystem::path system_path(const std::filesystem::path& path);

}  // namespace porvik

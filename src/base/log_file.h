#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace spdlog::sinks {
class sink;
}

// The log's files in the per-user data folder: "porvik.log", and as it fills, its older parts
// "porvik.1.log" (the newest) to "porvik.4.log". The program and porvikctl write to the same files.
namespace porvik {

inline constexpr std::string_view kLogFolderName = "logs";

struct LogRotation {
  std::uint64_t max_bytes = 1 << 20;  // a file this full is moved aside before the next line
  int files = 5;                      // the current one and the older parts kept
};

// Where the log lives, given the per-user data folder.
std::filesystem::path log_folder(const std::filesystem::path& data_dir);

// The log's files as named, newest first; some may not exist yet.
std::vector<std::filesystem::path> log_files(const std::filesystem::path& folder, LogRotation rotation = {});

// A sink for log::start writing to the log in `folder` (made when missing). The file is opened without
// following a link, and only when it is a regular file of one name; the error is why it could not be.
[[nodiscard]] std::expected<std::shared_ptr<spdlog::sinks::sink>, std::string> open_log_sink(
    const std::filesystem::path& folder, LogRotation rotation = {});

// The last `count` lines of the log, oldest first, read across its parts. A part that is a link, or
// anything but a regular file, is skipped.
std::vector<std::string> log_tail(const std::filesystem::path& folder, std::size_t count,
                                  LogRotation rotation = {});

// What was added to the current log file since `offset` bytes, whole lines only; `offset` moves past
// them. A file that became shorter (moved aside, a fresh one begun) is read from its start. Nothing
// while the file is missing, a link or anything but a regular file.
std::string log_added_since(const std::filesystem::path& folder, std::uint64_t& offset);

}  // namespace porvik

#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace porvik {

// The user-facing text of an operating-system error: its message and its number.
std::string os_error_text(const std::error_code& ec);

// Writes the whole of `content` to `path` through a temporary file beside it, flushed and then
// renamed over the destination, so a reader never sees half a file.
std::expected<void, std::string> write_file_atomic(const std::filesystem::path& path, std::string_view content);

// Reads a whole file; the error is the operating system's text.
std::expected<std::string, std::string> read_file(const std::filesystem::path& path);

// A path as UTF-8 text; bytes that are not UTF-8 become U+FFFD.
std::string path_to_utf8(const std::filesystem::path& path);

}  // namespace porvik

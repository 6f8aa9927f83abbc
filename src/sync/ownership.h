#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/files.h"
#include "sync/file_spot.h"

namespace porvik {

// The line a run's outcome gives for a file of the user's that was moved aside to make room for a
// sound: "{name}: your file was kept as {new name}", the sound's name, then the new file name.
inline constexpr std::string_view kKeptFileFormat = "{}: your file was kept as {}";

// The line of a sound whose destination held a file of the user's, now named `kept` beside it.
std::string kept_file_line(std::string_view sound_name, std::string_view kept);

// What the regular file at `path` looks like, without following a link: nothing when no file is
// there, or a link, a folder or anything else that is not a plain file. Nothing the sync wrote is
// ever anything but a plain file.
std::optional<FileStamp> regular_file_look(const std::filesystem::path& path);

// Whether the file at `path` is still the one the sync verified there: a plain file that looks as it
// did then (`stamp`), or, for a row from before such looks were kept, whose content still hashes to
// the row's `sha256`. A file changed since is the user's, whoever made it.
bool still_verified(const std::filesystem::path& path, const std::optional<FileStamp>& stamp,
                    std::string_view sha256);

// The n-th name (from 1) a file named `name` may be kept under: "Kick.wav" gives "Kick (kept 1).wav",
// "Notes" gives "Notes (kept 1)"; the extension is found as for a .part file.
std::string kept_name(std::string_view name, std::uint32_t n);
// The same beside `path`.
std::filesystem::path kept_path(const std::filesystem::path& path, std::uint32_t n);

// Moves the file at `spot` to the first free kept name beside it, taking the name exclusively, so
// nothing is ever overwritten. Answers the new name or the system's text.
[[nodiscard]] std::expected<std::string, std::string> keep_aside(const FileSpot& spot);

// Clears the way for a verified download to be renamed to `spot`. The way is clear when nothing is
// there, or when the plain file there is the verified file of ours that the download replaces: it
// looks as `ours` says (nothing: no file there was ours). Any other plain file is the user's and is
// kept aside; its new name is answered. A link or a folder is left where it is, for the rename to
// refuse. The error is the system's text.
[[nodiscard]] std::expected<std::optional<std::string>, std::string> make_way(
    const FileSpot& spot, const std::optional<FileStamp>& ours);

}  // namespace porvik

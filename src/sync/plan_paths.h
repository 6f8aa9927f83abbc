#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files.h"
#include "store/known_files.h"
#include "store/records.h"

namespace porvik {

// Refusals of manifest entries whose destination would not stay inside the sync folder.
inline constexpr std::string_view kNoPackCodeText = "refused: the sound has no pack code";
inline constexpr std::string_view kUnsafePathText = "refused: the sound's path leads outside the sync folder";
// Refusals of names Windows would not keep as files; refused on every system alike.
inline constexpr std::string_view kDeviceNameText =
    "refused: the sound's path holds a name Windows keeps for a device (such as CON, NUL or COM1)";
inline constexpr std::string_view kColonText =
    "refused: the sound's path holds a colon, which Windows does not allow in a name";

// Where a sound lives: the sync folder, its pack code as one more folder, then its path inside the
// pack. Nothing is resolved or rewritten; check destination_problem first.
std::filesystem::path destination(const std::filesystem::path& folder, const ManifestEntry& file);
// The same as text, from the folder's text (path_text): one separator between the parts unless the
// folder already ends with one; the parts themselves are kept as written.
std::string destination_text(std::string_view folder_text, const ManifestEntry& file);
// The same written over `out`, whose buffer is reused.
void destination_text(std::string& out, std::string_view folder_text, const ManifestEntry& file);

// Why the entry's destination is unsafe (an empty pack code, an absolute or drive- or root-prefixed
// part, a ".." component, a NUL character) or is no name Windows keeps as a file (a device's name, a
// colon), or nothing when it is a file inside the sync folder. Both / and \ count as separators here
// on every platform, and the Windows names are refused everywhere, so one manifest gives the same
// plan on every system.
std::optional<std::string_view> destination_problem(const ManifestEntry& file);

// The file a destination names, as the platform's file systems tell files apart: empty and "."
// components do not count; with Windows rules neither do / versus \, the dots and blanks that end a
// component (Windows drops them), or what upper-casing each UTF-16 unit makes alike (NTFS compares
// names so: ς and σ, ı and i are one name, ß and ss two). Two destinations with one key are one file.
std::string destination_key(std::string destination, bool windows_rules);
std::string destination_key(std::string destination);  // this platform's rules

// True when two paths name the same place component by component: repeated or trailing separators
// and "." components do not matter; letter case does.
bool same_path(std::string_view a, std::string_view b);
// The same of a row's path, spelled out only when it is not written exactly as `b`.
bool same_path(const KnownFile& row, std::string_view b);

// The components of `path` below `folder`, when it lies below it component by component (as same_path
// compares them); nothing when it does not, when it is the folder itself, or when one of the
// components below is "..".
std::optional<std::vector<std::string_view>> components_below(std::string_view folder, std::string_view path);

// Where a download is written before it is verified: beside the destination, its last component
// followed by the extension's ".part" (Kick.wav -> Kick.wav.part, Notes -> Notes..part; a trailing
// separator or "." does not count as a component). Written over `out`, whose buffer is reused.
void part_text(std::string& out, std::string_view dest);

}  // namespace porvik

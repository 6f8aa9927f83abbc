#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <string>

// What a release brought into the program folder, so that a self-update replaces only that: the
// user's files and other tools' (a settings file, a plug-in, a link) are carried into the new folder.
namespace porvik {

// Writes the list of everything in `folder`, just unpacked from a release archive, into the folder's
// kReleaseFilesName (install_marker.h): paths relative to the folder, '/' between names, a folder's
// path ending in '/', each path ended by a NUL byte.
[[nodiscard]] std::expected<void, std::string> record_release_files(const std::filesystem::path& folder);

// After `new_folder` took the place of `old_folder`: moves into `new_folder` everything in
// `old_folder` that the old release did not bring, by rename, never following a link (a link is
// carried as the link it is). What the release brought is what the old folder's list names; a folder
// without a list (installed by hand from a release archive) counts as the release's only what the new
// release brings again at the same place. A carried entry whose place the new release took keeps a
// free name beside it ("<name>.kept", "<name>.kept-2", ...). Answers how many entries were carried,
// or why one could not be: then it is still in `old_folder`.
[[nodiscard]] std::expected<std::size_t, std::string> carry_foreign_files(
    const std::filesystem::path& old_folder, const std::filesystem::path& new_folder);

}  // namespace porvik

#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

// Release archives (ZIP), in memory or in a file.
namespace porvik {

// Unpacks `archive` into `folder`, which must exist and be empty. Refuses, before writing anything, an
// archive with an entry that could land outside `folder` (an absolute name, a ".." step, a backslash
// or drive letter), a symbolic link, or a name given twice. Unix permission bits are kept for the
// owner, group and others; nothing else.
[[nodiscard]] std::expected<void, std::string> unpack_zip(std::string_view archive,
                                                          const std::filesystem::path& folder);
// The same for an archive in a file, read from the disk as it is unpacked.
[[nodiscard]] std::expected<void, std::string> unpack_zip_file(const std::filesystem::path& archive_file,
                                                               const std::filesystem::path& folder);

struct ZipMember {
  std::string name;
  std::string bytes;
};

// The first file entry whose name `wanted` accepts, read into memory.
[[nodiscard]] std::expected<ZipMember, std::string> read_zip_member(
    std::string_view archive, const std::function<bool(std::string_view name)>& wanted);
[[nodiscard]] std::expected<ZipMember, std::string> read_zip_file_member(
    const std::filesystem::path& archive_file, const std::function<bool(std::string_view name)>& wanted);

}  // namespace porvik

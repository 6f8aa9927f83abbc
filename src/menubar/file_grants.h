#pragma once

#include <expected>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

namespace porvik {

// Why the local-file protocol does not serve a path.
enum class FileRefusal {
  NotFound,   // nothing readable there (or not a regular file)
  Forbidden,  // outside the granted folder
};

// The folders whose files the page may load, with everything below them: the sync folder, and the
// folders granted beside it for good (the matched copies). Paths are resolved (symbolic links, "..")
// before the check, so neither a link nor a relative step reaches outside.
class FileGrants {
 public:
  // Grants `folder` in place of the folder granted before, which is no longer served; an empty path
  // grants nothing.
  void grant_only(const std::filesystem::path& folder);
  // Grants `folder` as well, whatever grant_only grants before or after; an empty path grants nothing.
  void grant_also(const std::filesystem::path& folder);

  // The resolved path of the regular file the page may read, or why not.
  [[nodiscard]] std::expected<std::filesystem::path, FileRefusal> resolve(
      const std::filesystem::path& requested) const;

  // The granted folder, absolute; nothing before the first grant.
  std::optional<std::filesystem::path> granted() const;

 private:
  mutable std::mutex mutex_;
  std::optional<std::filesystem::path> folder_;
  std::vector<std::filesystem::path> also_;
};

// True when `path` is `folder` or lies below it, comparing whole components.
bool is_within(const std::filesystem::path& path, const std::filesystem::path& folder);

// The absolute path a local-file address names, from its percent-encoded path part
// ("/home/a/My%20Sounds/kick.wav"); nullopt for a malformed or relative one.
std::optional<std::filesystem::path> path_from_file_url(std::string_view encoded_path);

// The media type the protocol sends for a file, by its extension.
std::string_view media_type_for(const std::filesystem::path& path);

}  // namespace porvik

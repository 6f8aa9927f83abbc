#include "updates/linux/release_files_linux.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <stdio.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <set>
#include <span>
#include <string_view>
#include <vector>

#include "platform/files.h"
#include "platform/private_files.h"
#include "updates/install_marker.h"

namespace porvik {

namespace fs = std::filesystem;

namespace {

// Far above any release's list; a longer file is not one of ours.
constexpr std::size_t kMaxListBytes = std::size_t{16} << 20;
constexpr std::string_view kKeptSuffix = ".kept";

std::string errno_text(int error) {
  return os_error_text({error, std::system_category()});
}

// The entry at `path` as it is, links not followed; nullopt when there is none.
std::optional<struct stat> entry_at(const fs::path& path) {
  struct stat info{};
  if (::lstat(path.c_str(), &info) != 0) return std::nullopt;
  return info;
}

// The old release's list, or nullopt when there is none to be read: missing, a link, not a regular
// file, too long.
std::optional<std::set<std::string, std::less<>>> read_release_files(const fs::path& folder) {
  auto file = platform::OwnedFile::open_held(folder / std::string(kReleaseFilesName));
  if (!file) return std::nullopt;
  std::string text;
  std::vector<char> buffer(std::size_t{1} << 16);
  while (true) {
    auto n = file->read(buffer);
    if (!n) return std::nullopt;
    if (*n == 0) break;
    if (text.size() + *n > kMaxListBytes) return std::nullopt;
    text.append(buffer.data(), *n);
  }
  std::set<std::string, std::less<>> names;
  std::string_view rest = text;
  while (!rest.empty()) {
    const auto end = rest.find('\0');
    if (end == std::string_view::npos) return std::nullopt;  // cut short: not a list we wrote
    names.emplace(rest.substr(0, end));
    rest.remove_prefix(end + 1);
  }
  return names;
}

// Makes every folder above `relative` inside `root` that is missing; a folder made for a carried entry
// takes the permissions of the one it stood in before.
[[nodiscard]] std::expected<void, std::string> make_parents(const fs::path& old_root, const fs::path& root,
                                                            const fs::path& relative) {
  fs::path made;
  for (const auto& name : relative.parent_path()) {
    made /= name;
    const fs::path target = root / made;
    if (const auto there = entry_at(target)) {
      if (S_ISDIR(there->st_mode)) continue;
      return std::unexpected(
          fmt::format("`{}` is in the way of `{}`", made.generic_string(), relative.generic_string()));
    }
    const auto before = entry_at(old_root / made);
    if (::mkdir(target.c_str(), before ? (before->st_mode & 07777) : 0755) != 0)
      return std::unexpected(errno_text(errno));
  }
  return {};
}

// Moves `relative` from `old_root` to the same place in `new_root`, or beside it under a free name when
// the new release has something there. Never replaces anything.
[[nodiscard]] std::expected<void, std::string> carry(const fs::path& old_root, const fs::path& new_root,
                                                     const fs::path& relative) {
  if (auto made = make_parents(old_root, new_root, relative); !made) return made;
  const fs::path from = old_root / relative;
  fs::path to = new_root / relative;
  for (int n = 1; entry_at(to); ++n) {
    to = new_root / relative;
    to += n == 1 ? std::string(kKeptSuffix) : fmt::format("{}-{}", kKeptSuffix, n);
  }
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
  return std::unexpected(errno_text(errno));
}

struct Carrier {
  fs::path old_root;
  fs::path new_root;
  std::optional<std::set<std::string, std::less<>>> brought;
  std::size_t carried = 0;

  // Whether the old release brought the entry at `relative` (a folder when `folder`).
  bool release_brought(const fs::path& relative, bool folder) const {
    if (brought) return brought->contains(relative.generic_string() + (folder ? "/" : ""));
    // No list: only what the new release brings again at the same place, of the same kind.
    const auto there = entry_at(new_root / relative);
    return there && (S_ISDIR(there->st_mode) == folder) && !S_ISLNK(there->st_mode);
  }

  std::expected<void, std::string> walk(const fs::path& relative) {
    std::error_code ec;
    std::vector<fs::path> names;
    for (fs::directory_iterator it(old_root / relative, ec), end; !ec && it != end; it.increment(ec)) {
      names.push_back(it->path().filename());
    }
    if (ec) return std::unexpected(os_error_text(ec));
    std::ranges::sort(names);
    for (const auto& name : names) {
      const fs::path entry = relative / name;
      // The marker and the list come with every release; the new folder has its own.
      if (relative.empty() && (name.native() == kInstallMarkerName || name.native() == kReleaseFilesName))
        continue;
      const auto info = entry_at(old_root / entry);
      if (!info) continue;
      const bool folder = S_ISDIR(info->st_mode);
      if (release_brought(entry, folder)) {
        // The user's files may sit inside a folder the release brought.
        if (folder) {
          if (auto inside = walk(entry); !inside) return inside;
        }
        continue;
      }
      if (auto moved = carry(old_root, new_root, entry); !moved) {
        return std::unexpected(
            fmt::format("`{}` could not be carried over: {}", entry.generic_string(), moved.error()));
      }
      ++carried;
    }
    return {};
  }
};

}  // namespace

std::expected<void, std::string> record_release_files(const fs::path& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().lexically_relative(folder).generic_string();
    if (name == kReleaseFilesName) continue;
    names.push_back(it->symlink_status().type() == fs::file_type::directory ? name + "/" : name);
  }
  if (ec) return std::unexpected(os_error_text(ec));
  std::ranges::sort(names);
  std::string text;
  for (const auto& name : names) {
    text += name;
    text.push_back('\0');
  }
  return write_file_atomic(folder / std::string(kReleaseFilesName), text);
}

std::expected<std::size_t, std::string> carry_foreign_files(const fs::path& old_folder,
                                                            const fs::path& new_folder) {
  Carrier carrier{old_folder, new_folder, read_release_files(old_folder)};
  if (auto walked = carrier.walk({}); !walked) return std::unexpected(walked.error());
  return carrier.carried;
}

}  // namespace porvik

// Installing a release on Linux: the release is a ZIP archive of the program folder. It is unpacked
// into a fresh folder beside the current one (same file system, so the swap is a rename), checked, and
// exchanged with the current folder in one step; then what the user keeps in the folder is carried
// over (linux/release_files_linux.h), and only then is the old folder removed.
#include <fcntl.h>
#include <fmt/format.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/files.h"
#include "updates/install_marker.h"
#include "updates/install_release.h"
#include "updates/installer_archive.h"
#include "updates/installer_kind.h"
#include "updates/linux/release_files_linux.h"

namespace porvik {

namespace fs = std::filesystem;

namespace {

std::string errno_text() {
  return os_error_text({errno, std::system_category()});
}

// A new, empty folder `<parent>/.<name>.<purpose>-XXXXXX`.
[[nodiscard]] std::expected<fs::path, std::string> make_sibling_folder(const fs::path& folder,
                                                                       std::string_view purpose) {
  std::string pattern =
      (folder.parent_path() / fmt::format(".{}.{}-XXXXXX", folder.filename().string(), purpose)).string();
  if (!::mkdtemp(pattern.data())) return std::unexpected(errno_text());
  return fs::path(pattern);
}

// Removes a folder when the installation stops before handing it over.
class FolderCleanup {
 public:
  explicit FolderCleanup(fs::path path) : path_(std::move(path)) {}
  ~FolderCleanup() {
    if (path_.empty()) return;
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  void release() { path_.clear(); }

 private:
  fs::path path_;
};

// Puts `fresh` where `current` is. The exchange is atomic: at every moment `current` names a
// complete program. Afterwards `fresh` names the old folder.
[[nodiscard]] std::expected<void, std::string> swap_folders(const fs::path& fresh, const fs::path& current) {
  if (::renameat2(AT_FDCWD, fresh.c_str(), AT_FDCWD, current.c_str(), RENAME_EXCHANGE) == 0) return {};
  if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return std::unexpected(errno_text());

  // A file system without exchange: move the old folder aside, the new one in, and back on failure.
  auto aside = make_sibling_folder(current, "old");
  if (!aside) return std::unexpected(aside.error());
  if (::rename(current.c_str(), aside->c_str()) != 0) {
    const auto error = errno_text();
    ::rmdir(aside->c_str());
    return std::unexpected(error);
  }
  if (::rename(fresh.c_str(), current.c_str()) != 0) {
    const auto error = errno_text();
    ::rename(aside->c_str(), current.c_str());
    return std::unexpected(error);
  }
  // The new version is in place; if this last move fails the old folder just stays under its side name.
  ::rename(aside->c_str(), fresh.c_str());
  return {};
}

bool is_executable_file(const fs::path& path) {
  struct stat info{};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && (info.st_mode & S_IXUSR) != 0;
}

}  // namespace

UpdateRoute update_route(const platform::InstallTarget& target) {
  if (target.executable.empty()) return UpdateRoute::Manual;
  switch (read_install_marker(target.program_folder())) {
    case InstallMarker::Self:
      return UpdateRoute::Self;
    case InstallMarker::Package:
      return UpdateRoute::PackageManager;
    case InstallMarker::None:
      break;
  }
  return UpdateRoute::Manual;
}

std::expected<void, std::string> install_release(const fs::path& release_file,
                                                 const platform::InstallTarget& target) {
  if (installer_kind_of(leading_bytes(release_file, 8)) != InstallerKind::Zip) {
    return std::unexpected(std::string(kUnknownInstallerText));
  }
  const fs::path current = target.program_folder();
  if (target.executable.empty() || current.empty()) {
    return std::unexpected(std::string("the running program's folder is unknown"));
  }
  // The whole folder is replaced, so it must be provably the product's own: a program copied into
  // ~/.local/bin or /usr/local/bin shares its folder with other files.
  if (update_route(target) != UpdateRoute::Self) {
    return std::unexpected(fmt::format("`{}` is not a folder this program may replace", current.string()));
  }

  auto fresh = make_sibling_folder(current, "update");
  if (!fresh) return std::unexpected(fresh.error());
  FolderCleanup cleanup(*fresh);

  if (auto unpacked = unpack_zip_file(release_file, *fresh); !unpacked) return unpacked;
  // A release that would not start must never replace one that does, nor one that a later update
  // could not replace in turn.
  const fs::path program = *fresh / target.executable.filename();
  if (!is_executable_file(program)) {
    return std::unexpected(
        fmt::format("the release archive holds no program `{}`", target.executable.filename().string()));
  }
  if (read_install_marker(*fresh) != InstallMarker::Self) {
    return std::unexpected(std::string("the release archive holds no install marker"));
  }
  // What this release brings, so the next update knows which files are the user's.
  if (auto recorded = record_release_files(*fresh); !recorded) return recorded;
  struct stat info{};
  if (::stat(current.c_str(), &info) == 0) ::chmod(fresh->c_str(), info.st_mode & 07777);

  // Everything unpacked reaches the disk before the new folder takes the old one's place.
  if (const int dir = ::open(fresh->c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
    ::syncfs(dir);
    ::close(dir);
  }

  // Once swapped, `fresh` names the old version; the running process keeps its open files either way.
  if (auto swapped = swap_folders(*fresh, current); !swapped) return swapped;

  // The user's files (and other tools') move into the new folder. The new version is in place whatever
  // happens here; should one of them not move, the old folder stays beside the program folder under
  // its side name with what it still holds, rather than being removed.
  const auto carried = carry_foreign_files(*fresh, current);
  if (!carried) {
    cleanup.release();
    return {};
  }
  if (*carried > 0) {
    if (const int dir = ::open(current.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
      ::syncfs(dir);
      ::close(dir);
    }
  }
  return {};
}

}  // namespace porvik

// Folders below the sync folder on Linux: one descriptor per folder, each opened with openat from the
// one above it and O_NOFOLLOW, files made with O_EXCL and looked at with AT_SYMLINK_NOFOLLOW.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <system_error>
#include <utility>

#include "platform/folder_handle.h"

namespace porvik::platform {

namespace fs = std::filesystem;

struct FolderHandle::Held {
  explicit Held(int descriptor) : fd(descriptor) {}
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;
  ~Held() { ::close(fd); }

  int fd;
  // The file system's device number, looked up once (0: not yet): a group of files asks it for each.
  mutable std::atomic<std::uint64_t> device{0};
};

namespace {

// The code arrives by value, so errno is read before building the text can change it.
std::unexpected<std::string> failure(int code) {
  return std::unexpected(os_error_text({code, std::system_category()}));
}
std::unexpected<std::string> link_in_the_way() {
  return std::unexpected(std::string(kLinkInTheWayText));
}

// One component: never empty, ".", ".." or a path of several.
bool is_name(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

// False also when the look itself fails. It serves to explain an open that has already failed, and
// its own system call may overwrite errno, so callers save the code first.
bool is_link(int folder, const std::string& name) {
  struct stat st{};
  return ::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
}

// The descriptor of the file `name` in `folder`, opened never through a link and with O_NONBLOCK:
// something other than a file planted there must not hold the open up.
[[nodiscard]] std::expected<int, std::string> open_no_follow(int folder, std::string_view name, int flags) {
  if (!is_name(name)) return failure(EINVAL);
  // The mode 0644 counts only when the flags hold O_CREAT, and the process umask still narrows it.
  const int fd =
      ::openat(folder, std::string(name).c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
  if (fd < 0) {
    const int code = errno;
    if (code == ELOOP) return link_in_the_way();
    return failure(code);
  }
  return fd;
}

}  // namespace

// Opens the top folder by path. There is no O_NOFOLLOW here, so the sync folder itself may be
// reached through a link; the refusal of links starts with the names below it. Without `create`, a
// missing folder is an error.
std::expected<FolderHandle, std::string> FolderHandle::open_root(const fs::path& folder, bool create) {
  // An empty setting names the current folder, as the system's own relative paths do.
  const fs::path named = folder.empty() ? fs::path(".") : folder;
  if (create) {
    std::error_code ec;
    fs::create_directories(named, ec);
    if (ec) return std::unexpected(os_error_text(ec));
  }
  const int fd = ::open(named.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return failure(errno);
  return FolderHandle(std::make_shared<const Held>(fd), named);
}

// Walks down one component at a time, each opened relative to the descriptor of the one before, so
// renaming or swapping a folder higher up cannot redirect the walk. For {"a", "b"} it opens a in
// this folder, then b in a, and the path grows the same way. An empty span gives a handle sharing
// this descriptor.
std::expected<FolderHandle, std::string> FolderHandle::open_folder(
    std::span<const std::string_view> components, bool create) const {
  // A second share of this handle's descriptor: the loop replaces it freely while held_ keeps this
  // folder open.
  std::shared_ptr<const Held> held = held_;
  fs::path path = path_;
  std::string name;
  for (const std::string_view component : components) {
    if (!is_name(component)) return failure(EINVAL);
    name.assign(component);
    constexpr int kFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    int fd = ::openat(held->fd, name.c_str(), kFlags);
    if (fd < 0 && errno == ENOENT && create) {
      // EEXIST means someone else made the name since the first open. The second open, with the
      // same flags, then decides whether it is a real folder or a link.
      if (::mkdirat(held->fd, name.c_str(), 0777) != 0 && errno != EEXIST) return failure(errno);
      fd = ::openat(held->fd, name.c_str(), kFlags);
    }
    if (fd < 0) {
      // Saved before is_link, whose fstatat may change errno.
      const int code = errno;
      // O_NOFOLLOW answers ELOOP for a link, O_DIRECTORY ENOTDIR for a file.
      if ((code == ELOOP || code == ENOTDIR) && is_link(held->fd, name)) return link_in_the_way();
      return failure(code);
    }
    // Drops the parent only now that the child is open. Folders in the middle of the path are
    // closed here; the starting one is still held by this handle.
    held = std::make_shared<const Held>(fd);
    path /= name;
  }
  return FolderHandle(std::move(held), std::move(path));
}

// A name that is not there is an answer, not an error: the caller gets a default entry. An
// unusable name gives EINVAL, which is how several methods here check their names without calling
// is_name themselves.
std::expected<FolderEntry, std::string> FolderHandle::stat_no_follow(std::string_view name) const {
  if (!is_name(name)) return failure(EINVAL);
  const std::string text(name);
  struct stat st{};
  if (::fstatat(held_->fd, text.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) return FolderEntry{};
    return failure(errno);
  }
  FolderEntry entry;
  if (S_ISREG(st.st_mode)) {
    entry.kind = FolderEntry::Kind::File;
    // The time is one count of nanoseconds: 2 s and 5 ns become 2'000'000'005. The seconds are
    // widened to 64 bits before the multiplication.
    entry.stamp =
        FileStamp{static_cast<std::uint64_t>(st.st_size),
                  static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec};
    // The hard link count; above 1, the same content can also be reached under another name.
    entry.names = static_cast<std::uint64_t>(st.st_nlink);
  } else if (S_ISDIR(st.st_mode)) {
    entry.kind = FolderEntry::Kind::Folder;
  } else if (S_ISLNK(st.st_mode)) {
    entry.kind = FolderEntry::Kind::Link;
  } else {
    entry.kind = FolderEntry::Kind::Other;
  }
  return entry;
}

std::expected<OutputFile, std::string> FolderHandle::create_file(std::string_view name) const {
  if (!is_name(name)) return failure(EINVAL);
  constexpr int kFlags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
  // Most names are free: made at once. O_EXCL fails on any name that is there, a link included.
  if (const int fd = ::openat(held_->fd, std::string(name).c_str(), kFlags, 0644); fd >= 0)
    return OutputFile(fd);
  if (errno != EEXIST) return failure(errno);
  const auto entry = stat_no_follow(name);
  if (!entry) return std::unexpected(entry.error());
  const std::string text(name);
  switch (entry->kind) {
    case FolderEntry::Kind::Missing:
      break;
    case FolderEntry::Kind::File:
      // unlinkat removes the name itself; it never follows it.
      if (::unlinkat(held_->fd, text.c_str(), 0) != 0 && errno != ENOENT) return failure(errno);
      break;
    case FolderEntry::Kind::Link:
      return link_in_the_way();
    case FolderEntry::Kind::Folder:
      return failure(EISDIR);
    case FolderEntry::Kind::Other:
      return failure(EEXIST);
  }
  // A link planted meanwhile fails O_EXCL again, and is not followed.
  const int fd = ::openat(held_->fd, text.c_str(), kFlags, 0644);
  if (fd < 0) {
    const int code = errno;
    if (code == EEXIST && is_link(held_->fd, text)) return link_in_the_way();
    return failure(code);
  }
  return OutputFile(fd);
}

// Reopens a partly written file to continue it. There is no O_CREAT, so a missing part is an
// error, and O_APPEND puts each write at the end whatever was read before.
std::expected<OutputFile, std::string> FolderHandle::open_existing_part(std::string_view name,
                                                                        std::uint64_t size) const {
  const auto fd = open_no_follow(held_->fd, name, O_RDWR | O_APPEND);
  if (!fd) return std::unexpected(fd.error());
  // Wrapped before the checks, so the early returns below leave the descriptor to OutputFile.
  OutputFile file(*fd);
  struct stat st{};
  if (::fstat(*fd, &st) != 0) return failure(errno);
  // Checked on the open descriptor, not on the name, so the file examined is the file written. A
  // second hard link would receive the appended bytes too, and a size other than expected, say
  // 4000 for 4096, means the part is not the one the caller remembers.
  if (!S_ISREG(st.st_mode) || st.st_nlink != 1 || static_cast<std::uint64_t>(st.st_size) != size) {
    return std::unexpected(std::string(kNotTheEarlierPartText));
  }
  return file;
}

// Creates the file when it is missing and returns its size at opening along with it, so a new file
// comes with 0.
std::expected<std::pair<OutputFile, std::uint64_t>, std::string> FolderHandle::open_to_append(
    std::string_view name) const {
  const auto fd = open_no_follow(held_->fd, name, O_WRONLY | O_APPEND | O_CREAT);
  if (!fd) return std::unexpected(fd.error());
  OutputFile file(*fd);
  struct stat st{};
  if (::fstat(*fd, &st) != 0) return failure(errno);
  if (!S_ISREG(st.st_mode)) return failure(EINVAL);
  // A second hard link is treated like a symbolic one: appending would also change the file under
  // its other name.
  if (st.st_nlink != 1) return link_in_the_way();
  return std::pair{std::move(file), static_cast<std::uint64_t>(st.st_size)};
}

namespace {

// A rename starts from a regular file of ours: never a link, a folder or a missing name.
[[nodiscard]] std::expected<void, std::string> regular_file(const FolderHandle& folder,
                                                            std::string_view name) {
  const auto entry = folder.stat_no_follow(name);
  if (!entry) return std::unexpected(entry.error());
  if (entry->kind == FolderEntry::Kind::Link) return link_in_the_way();
  // Only a missing name gets ENOENT; a folder or a special file is there but unusable, hence
  // EINVAL.
  if (entry->kind != FolderEntry::Kind::File)
    return failure(entry->kind == FolderEntry::Kind::Missing ? ENOENT : EINVAL);
  return {};
}

}  // namespace

// Replaces a file already at `to` in one step, so a reader of that name finds the old content or
// the new. Use rename_exclusive where the target must survive.
std::expected<void, std::string> FolderHandle::rename(std::string_view from, std::string_view to) const {
  if (auto file = regular_file(*this, from); !file) return std::unexpected(std::move(file.error()));
  const auto target = stat_no_follow(to);
  if (!target) return std::unexpected(target.error());
  if (target->kind == FolderEntry::Kind::Link) return link_in_the_way();
  if (target->kind == FolderEntry::Kind::Folder) return failure(EISDIR);
  // A link put there after the look is replaced by the rename, never followed.
  const std::string old_name(from), new_name(to);
  if (::renameat(held_->fd, old_name.c_str(), held_->fd, new_name.c_str()) != 0) return failure(errno);
  return {};
}

// True when the file has its new name, false when `to` was already taken; a taken name is never
// overwritten.
std::expected<bool, std::string> FolderHandle::rename_exclusive(std::string_view from,
                                                                std::string_view to) const {
  if (auto file = regular_file(*this, from); !file) return std::unexpected(std::move(file.error()));
  const std::string old_name(from), new_name(to);
  if (::renameat2(held_->fd, old_name.c_str(), held_->fd, new_name.c_str(), RENAME_NOREPLACE) == 0)
    return true;
  if (errno == EEXIST) return false;
  // These three codes can mean that RENAME_NOREPLACE is not supported, so the link route is tried.
  // Any other code is a real failure.
  if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return failure(errno);
  // A file system that cannot refuse a replacing rename (some network ones): a second name made
  // exclusively, then the first dropped. Should the drop fail, the file keeps both names and loses
  // nothing.
  if (::linkat(held_->fd, old_name.c_str(), held_->fd, new_name.c_str(), 0) != 0) {
    // linkat refuses an existing name as well, so the fallback keeps the same promise.
    if (errno == EEXIST) return false;
    return failure(errno);
  }
  ::unlinkat(held_->fd, old_name.c_str(), 0);
  return true;
}

// False means there was nothing to remove, whether it was missing at the look or went before the
// unlink.
std::expected<bool, std::string> FolderHandle::remove_file(std::string_view name) const {
  const auto entry = stat_no_follow(name);
  if (!entry) return std::unexpected(entry.error());
  switch (entry->kind) {
    case FolderEntry::Kind::Missing:
      return false;
    case FolderEntry::Kind::File:
      break;
    case FolderEntry::Kind::Link:
      return link_in_the_way();
    case FolderEntry::Kind::Folder:
      return failure(EISDIR);
    case FolderEntry::Kind::Other:
      return failure(EINVAL);
  }
  const std::string text(name);
  if (::unlinkat(held_->fd, text.c_str(), 0) != 0) {
    if (errno == ENOENT) return false;
    return failure(errno);
  }
  return true;
}

// Works as rename_exclusive does, but into the folder held by `target`. A taken name and a
// different file system come back as outcomes instead of errors, so the caller can choose another
// name or another way to move the file.
std::expected<FolderHandle::MoveOutcome, std::string> FolderHandle::move_exclusive(
    std::string_view from, const FolderHandle& target, std::string_view to) const {
  if (auto file = regular_file(*this, from); !file) return std::unexpected(std::move(file.error()));
  const std::string old_name(from), new_name(to);
  const int into = target.held_->fd;
  if (::renameat2(held_->fd, old_name.c_str(), into, new_name.c_str(), RENAME_NOREPLACE) == 0)
    return MoveOutcome::Moved;
  if (errno == EEXIST) return MoveOutcome::Taken;
  // A rename cannot cross file systems, and neither can a hard link, so the fallback is not tried.
  if (errno == EXDEV) return MoveOutcome::OtherDevice;
  if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return failure(errno);
  // As rename_exclusive does where the file system cannot refuse a replacing rename.
  if (::linkat(held_->fd, old_name.c_str(), into, new_name.c_str(), 0) != 0) {
    if (errno == EEXIST) return MoveOutcome::Taken;
    if (errno == EXDEV) return MoveOutcome::OtherDevice;
    return failure(errno);
  }
  ::unlinkat(held_->fd, old_name.c_str(), 0);
  return MoveOutcome::Moved;
}

std::expected<bool, std::string> FolderHandle::remove_empty_folder(std::string_view name) const {
  const auto entry = stat_no_follow(name);
  if (!entry) return std::unexpected(entry.error());
  switch (entry->kind) {
    case FolderEntry::Kind::Missing:
      return false;
    case FolderEntry::Kind::Folder:
      break;
    case FolderEntry::Kind::Link:
      return link_in_the_way();
    case FolderEntry::Kind::File:
    case FolderEntry::Kind::Other:
      return failure(ENOTDIR);
  }
  const std::string text(name);
  // AT_REMOVEDIR makes this an rmdir, which itself refuses a folder with content, so no listing is
  // needed beforehand. A folder with content may be reported as ENOTEMPTY or EEXIST; both give
  // false.
  if (::unlinkat(held_->fd, text.c_str(), AT_REMOVEDIR) != 0) {
    if (errno == ENOTEMPTY || errno == EEXIST || errno == ENOENT) return false;
    return failure(errno);
  }
  return true;
}

// Makes the folder's entries durable, such as names just created or renamed. The contents of the
// files need their own flush.
std::expected<void, std::string> FolderHandle::flush() const {
  if (::fsync(held_->fd) != 0) return failure(errno);
  return {};
}

// syncfs writes out the whole file system holding this folder, other programs' data included, so
// it can take far longer than flush.
std::expected<bool, std::string> FolderHandle::flush_file_system() const {
  if (::syncfs(held_->fd) != 0) return failure(errno);
  return true;
}

std::uint64_t FolderHandle::file_system() const {
  if (const std::uint64_t known = held_->device.load(std::memory_order_relaxed)) return known;
  struct stat st{};
  if (::fstat(held_->fd, &st) != 0) return 0;
  // 0 is no file system's number (major and minor 0): one that answered it would only be asked again.
  held_->device.store(static_cast<std::uint64_t>(st.st_dev), std::memory_order_relaxed);
  return static_cast<std::uint64_t>(st.st_dev);
}

}  // namespace porvik::platform

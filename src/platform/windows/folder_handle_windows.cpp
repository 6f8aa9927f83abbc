// Folders below the sync folder on Windows. Win32 opens by whole paths, so each folder on the way is
// opened with FILE_FLAG_OPEN_REPARSE_POINT, checked for FILE_ATTRIBUTE_REPARSE_POINT and held open
// without FILE_SHARE_DELETE while it is used: no one can then rename it or put a link in its place,
// and a path through the held folders reaches what was checked. Files are made with CREATE_NEW and
// FILE_FLAG_OPEN_REPARSE_POINT, so a link already at the name is never followed.
#include <windows.h>

#include <utility>

#include "platform/folder_handle.h"
#include "platform/windows/long_path.h"
#include "platform/windows/wide.h"

namespace porvik::platform {

namespace fs = std::filesystem;

struct FolderHandle::Held {
  Held(std::shared_ptr<const Held> above, HANDLE h) : parent(std::move(above)), handle(h) {}
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;
  ~Held() { ::CloseHandle(handle); }

  std::shared_ptr<const Held> parent;  // the folders above stay held as long as this one is
  HANDLE handle;
};

namespace {

std::unexpected<std::string> failure(DWORD code) {
  return std::unexpected(win32_error_text(code));
}
std::unexpected<std::string> last_failure() {
  return failure(::GetLastError());
}
std::unexpected<std::string> link_in_the_way() {
  return std::unexpected(std::string(kLinkInTheWayText));
}

bool is_name(std::string_view name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of("/\\:") == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

bool missing(DWORD code) {
  return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND;
}

// The entry's own attributes: a link at the end of the path is not followed. (Wine shows a Unix link
// to a folder this way, though the handle it opens is the folder's.)
DWORD entry_attributes(const fs::path& path) {
  return ::GetFileAttributesW(long_path(path).c_str());
}

// Opens the entry itself, a link included, to look at it.
HANDLE open_entry(const fs::path& path, DWORD access, DWORD share) {
  return ::CreateFileW(long_path(path).c_str(), access, share, nullptr, OPEN_EXISTING,
                       FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
}

std::int64_t modified_of(const BY_HANDLE_FILE_INFORMATION& info) {
  return static_cast<std::int64_t>((static_cast<std::uint64_t>(info.ftLastWriteTime.dwHighDateTime) << 32) |
                                   info.ftLastWriteTime.dwLowDateTime);
}

std::uint64_t size_of(const BY_HANDLE_FILE_INFORMATION& info) {
  return (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
}

}  // namespace

std::expected<FolderHandle, std::string> FolderHandle::open_root(const fs::path& folder, bool create) {
  const fs::path named = folder.empty() ? fs::path(L".") : folder;
  if (create) {
    std::error_code ec;
    fs::create_directories(named, ec);
    if (ec) return std::unexpected(os_error_text(ec));
  }
  // Followed as named: the user chose it.
  const HANDLE h =
      ::CreateFileW(long_path(named).c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return last_failure();
  auto held = std::make_shared<const Held>(nullptr, h);
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(h, &info)) return last_failure();
  if (!(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) return failure(ERROR_DIRECTORY);
  return FolderHandle(std::move(held), named);
}

std::expected<FolderHandle, std::string> FolderHandle::open_folder(
    std::span<const std::string_view> components, bool create) const {
  std::shared_ptr<const Held> held = held_;
  fs::path path = path_;
  for (const std::string_view component : components) {
    if (!is_name(component)) return failure(ERROR_INVALID_NAME);
    path /= wide(component);
    // A link at the name makes CreateDirectoryW fail with ERROR_ALREADY_EXISTS; the look below refuses it.
    if (create && !::CreateDirectoryW(long_path(path).c_str(), nullptr) &&
        ::GetLastError() != ERROR_ALREADY_EXISTS) {
      return last_failure();
    }
    const HANDLE h = open_entry(path, FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE);
    if (h == INVALID_HANDLE_VALUE) return last_failure();
    held = std::make_shared<const Held>(std::move(held), h);
    // Looked at once it is held: what is seen is then what stays.
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(h, &info)) return last_failure();
    const DWORD attributes = entry_attributes(path);
    if ((info.dwFileAttributes | attributes) & FILE_ATTRIBUTE_REPARSE_POINT) return link_in_the_way();
    if (!(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) return failure(ERROR_DIRECTORY);
  }
  return FolderHandle(std::move(held), std::move(path));
}

std::expected<FolderEntry, std::string> FolderHandle::stat_no_follow(std::string_view name) const {
  if (!is_name(name)) return failure(ERROR_INVALID_NAME);
  const fs::path path = path_ / wide(name);
  const DWORD attributes = entry_attributes(path);
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD code = ::GetLastError();
    if (missing(code)) return FolderEntry{};
    return failure(code);
  }
  FolderEntry entry;
  if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
    entry.kind = FolderEntry::Kind::Link;
    return entry;
  }
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
    entry.kind = FolderEntry::Kind::Folder;
    return entry;
  }
  const HANDLE h =
      open_entry(path, FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD code = ::GetLastError();
    if (missing(code)) return FolderEntry{};
    return failure(code);
  }
  BY_HANDLE_FILE_INFORMATION info{};
  const BOOL ok = ::GetFileInformationByHandle(h, &info);
  const DWORD code = ::GetLastError();
  ::CloseHandle(h);
  if (!ok) return failure(code);
  if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
    entry.kind = FolderEntry::Kind::Link;
  } else if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
    entry.kind = FolderEntry::Kind::Folder;
  } else {
    entry.kind = FolderEntry::Kind::File;
    entry.stamp = FileStamp{size_of(info), modified_of(info)};
    entry.names = info.nNumberOfLinks;
  }
  return entry;
}

std::expected<OutputFile, std::string> FolderHandle::create_file(std::string_view name) const {
  const auto entry = stat_no_follow(name);
  if (!entry) return std::unexpected(entry.error());
  const fs::path path = path_ / wide(name);
  switch (entry->kind) {
    case FolderEntry::Kind::Missing:
      break;
    case FolderEntry::Kind::File:
      if (!::DeleteFileW(long_path(path).c_str()) && !missing(::GetLastError())) return last_failure();
      break;
    case FolderEntry::Kind::Link:
      return link_in_the_way();
    case FolderEntry::Kind::Folder:
      return failure(ERROR_DIRECTORY);
    case FolderEntry::Kind::Other:
      return failure(ERROR_FILE_EXISTS);
  }
  // Others may read the file meanwhile, as they may on every other system.
  const HANDLE h = ::CreateFileW(long_path(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                                 FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD code = ::GetLastError();
    if (code == ERROR_FILE_EXISTS && entry_attributes(path) != INVALID_FILE_ATTRIBUTES &&
        (entry_attributes(path) & FILE_ATTRIBUTE_REPARSE_POINT)) {
      return link_in_the_way();
    }
    return failure(code);
  }
  return OutputFile(reinterpret_cast<std::intptr_t>(h));
}

std::expected<OutputFile, std::string> FolderHandle::open_existing_part(std::string_view name,
                                                                        std::uint64_t size) const {
  if (!is_name(name)) return failure(ERROR_INVALID_NAME);
  const fs::path path = path_ / wide(name);
  const DWORD attributes = entry_attributes(path);
  if (attributes == INVALID_FILE_ATTRIBUTES) return last_failure();
  if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return link_in_the_way();
  const HANDLE h =
      ::CreateFileW(long_path(path).c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) return last_failure();
  OutputFile file(reinterpret_cast<std::intptr_t>(h));
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(h, &info)) return last_failure();
  if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) return link_in_the_way();
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || info.nNumberOfLinks != 1 ||
      size_of(info) != size) {
    return std::unexpected(std::string(kNotTheEarlierPartText));
  }
  if (!::SetFilePointerEx(h, LARGE_INTEGER{}, nullptr, FILE_END)) return last_failure();
  return file;
}

std::expected<std::pair<OutputFile, std::uint64_t>, std::string> FolderHandle::open_to_append(
    std::string_view name) const {
  if (!is_name(name)) return failure(ERROR_INVALID_NAME);
  const fs::path path = path_ / wide(name);
  const DWORD attributes = entry_attributes(path);
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
    return link_in_the_way();
  }
  // Shared for writing and deleting: the program and porvikctl add to one log, and either may rotate it.
  const HANDLE h = ::CreateFileW(long_path(path).c_str(), FILE_APPEND_DATA | SYNCHRONIZE,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                                 FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) return last_failure();
  OutputFile file(reinterpret_cast<std::intptr_t>(h));
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(h, &info)) return last_failure();
  if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) return link_in_the_way();
  if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return failure(ERROR_DIRECTORY);
  if (info.nNumberOfLinks != 1) return link_in_the_way();
  return std::pair{std::move(file), size_of(info)};
}

namespace {

// A rename starts from a regular file of ours: never a link, a folder or a missing name.
[[nodiscard]] std::expected<void, std::string> regular_file(const FolderHandle& folder,
                                                            std::string_view name) {
  const auto entry = folder.stat_no_follow(name);
  if (!entry) return std::unexpected(entry.error());
  if (entry->kind == FolderEntry::Kind::Link) return link_in_the_way();
  if (entry->kind != FolderEntry::Kind::File)
    return failure(entry->kind == FolderEntry::Kind::Missing ? ERROR_FILE_NOT_FOUND
                                                             : ERROR_INVALID_PARAMETER);
  return {};
}

}  // namespace

std::expected<void, std::string> FolderHandle::rename(std::string_view from, std::string_view to) const {
  if (auto file = regular_file(*this, from); !file) return std::unexpected(std::move(file.error()));
  const auto target = stat_no_follow(to);
  if (!target) return std::unexpected(target.error());
  if (target->kind == FolderEntry::Kind::Link) return link_in_the_way();
  if (target->kind == FolderEntry::Kind::Folder) return failure(ERROR_DIRECTORY);
  // MOVEFILE_WRITE_THROUGH returns only once the rename is on the disk: the folder's entry included.
  // A link put at `to` after the look is replaced, never followed.
  const fs::path old_path = path_ / wide(from), new_path = path_ / wide(to);
  if (!::MoveFileExW(long_path(old_path).c_str(), long_path(new_path).c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return last_failure();
  }
  return {};
}

std::expected<bool, std::string> FolderHandle::rename_exclusive(std::string_view from,
                                                                std::string_view to) const {
  if (auto file = regular_file(*this, from); !file) return std::unexpected(std::move(file.error()));
  // Without MOVEFILE_REPLACE_EXISTING the move fails when the name is taken, by a link too.
  const fs::path old_path = path_ / wide(from), new_path = path_ / wide(to);
  if (::MoveFileExW(long_path(old_path).c_str(), long_path(new_path).c_str(), MOVEFILE_WRITE_THROUGH))
    return true;
  const DWORD error = ::GetLastError();
  if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS) return false;
  return failure(error);
}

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
      return failure(ERROR_DIRECTORY);
    case FolderEntry::Kind::Other:
      return failure(ERROR_INVALID_PARAMETER);
  }
  // DeleteFileW removes a link itself, should one have been put there after the look.
  const fs::path path = path_ / wide(name);
  if (!::DeleteFileW(long_path(path).c_str())) {
    if (missing(::GetLastError())) return false;
    return last_failure();
  }
  return true;
}

std::expected<FolderHandle::MoveOutcome, std::string> FolderHandle::move_exclusive(
    std::string_view from, const FolderHandle& target, std::string_view to) const {
  if (auto file = regular_file(*this, from); !file) return std::unexpected(std::move(file.error()));
  // Without MOVEFILE_COPY_ALLOWED a move to another volume fails instead of copying.
  const fs::path old_path = path_ / wide(from), new_path = target.path_ / wide(to);
  if (::MoveFileExW(long_path(old_path).c_str(), long_path(new_path).c_str(), MOVEFILE_WRITE_THROUGH))
    return MoveOutcome::Moved;
  const DWORD error = ::GetLastError();
  if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS) return MoveOutcome::Taken;
  if (error == ERROR_NOT_SAME_DEVICE) return MoveOutcome::OtherDevice;
  return failure(error);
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
      return failure(ERROR_DIRECTORY);
  }
  const fs::path path = path_ / wide(name);
  if (!::RemoveDirectoryW(long_path(path).c_str())) {
    const DWORD error = ::GetLastError();
    if (error == ERROR_DIR_NOT_EMPTY || missing(error)) return false;
    return failure(error);
  }
  return true;
}

std::expected<void, std::string> FolderHandle::flush() const {
  return {};
}

std::expected<bool, std::string> FolderHandle::flush_file_system() const {
  // Flushing a whole volume takes a handle to the volume, which needs an administrator: the files
  // are flushed one by one instead.
  return false;
}

std::uint64_t FolderHandle::file_system() const {
  return 0;
}

}  // namespace porvik::platform

#include <fcntl.h>
#include <stdio.h>  // renameat2
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <random>
#include <sstream>
#include <vector>

#include "platform/file_lock.h"
#include "platform/files.h"

namespace porvik {

namespace fs = std::filesystem;

std::string os_error_text(const std::error_code& ec) {
  if (ec.category() == std::system_category() || ec.category() == std::generic_category()) {
    if (ec.value() == ENOSPC || ec.value() == EDQUOT) return std::string(kDiskFullText);
    return ec.message() + " (os error " + std::to_string(ec.value()) + ")";
  }
  return ec.message();
}

namespace {

std::error_code last_error() {
  return {errno, std::system_category()};
}

std::string temp_name_for(const fs::path& path) {
  static thread_local std::mt19937_64 rng{std::random_device{}()};
  std::ostringstream name;
  name << '.' << path.filename().string() << '.' << std::hex << rng() << ".tmp";
  return name.str();
}

// Flushes a folder's entries (a rename into it) to the disk.
std::error_code sync_folder(const fs::path& folder) {
  const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return last_error();
  std::error_code failure;
  if (::fsync(fd) != 0) failure = last_error();
  ::close(fd);
  return failure;
}

std::error_code write_all(int fd, std::string_view content) {
  const char* data = content.data();
  std::size_t left = content.size();
  while (left > 0) {
    const ssize_t n = ::write(fd, data, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return last_error();
    }
    data += n;
    left -= static_cast<std::size_t>(n);
  }
  return {};
}

}  // namespace

std::expected<void, std::string> rename_file(const fs::path& from, const fs::path& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) return std::unexpected(os_error_text(last_error()));
  return {};
}

std::expected<void, std::string> flush_folder(const fs::path& folder) {
  if (const auto failure = sync_folder(folder)) return std::unexpected(os_error_text(failure));
  return {};
}

std::expected<void, std::string> replace_file(const fs::path& from, const fs::path& to) {
  if (auto renamed = rename_file(from, to); !renamed) return renamed;
  return flush_folder(to.parent_path());
}

std::expected<void, std::string> write_file_atomic(const fs::path& path, std::string_view content) {
  const fs::path temp = path.parent_path() / temp_name_for(path);
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return std::unexpected(os_error_text(last_error()));

  std::error_code failure = write_all(fd, content);
  if (!failure && ::fsync(fd) != 0) failure = last_error();
  if (::close(fd) != 0 && !failure) failure = last_error();
  if (failure) {
    ::unlink(temp.c_str());
    return std::unexpected(os_error_text(failure));
  }
  auto replaced = replace_file(temp, path);
  if (!replaced) ::unlink(temp.c_str());  // gone already when only the folder flush failed
  return replaced;
}

std::expected<OutputFile, std::string> OutputFile::open(const fs::path& path, Mode mode) {
  const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (mode == Mode::Append ? O_APPEND : O_TRUNC);
  const int fd = ::open(path.c_str(), flags, 0644);
  if (fd < 0) return std::unexpected(os_error_text(last_error()));
  return OutputFile(fd);
}

OutputFile& OutputFile::operator=(OutputFile&& other) noexcept {
  if (this != &other) {
    if (handle_ != kClosed) ::close(static_cast<int>(handle_));
    handle_ = std::exchange(other.handle_, kClosed);
  }
  return *this;
}

OutputFile::~OutputFile() {
  if (handle_ != kClosed) ::close(static_cast<int>(handle_));
}

std::expected<void, std::string> OutputFile::write(std::string_view data) {
  if (const auto failure = write_all(static_cast<int>(handle_), data))
    return std::unexpected(os_error_text(failure));
  return {};
}

void OutputFile::start_sync() {
  // Writeback begins now, so the blocks are allocated and the data on its way for many files before
  // the first of them is synced: their syncs then share one journal commit.
  ::sync_file_range(static_cast<int>(handle_), 0, 0, SYNC_FILE_RANGE_WRITE);
}

std::expected<void, std::string> OutputFile::sync() {
  // The data and what it takes to read it back (the size); the times need not wait for the disk.
  if (::fdatasync(static_cast<int>(handle_)) != 0) return std::unexpected(os_error_text(last_error()));
  return {};
}

std::expected<void, std::string> OutputFile::check_written() {
  // Any pages still dirty are written and waited for; a write-back error of this file since it was
  // opened is answered here, whichever descriptor the file system was flushed through.
  if (::sync_file_range(static_cast<int>(handle_), 0, 0,
                        SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER) !=
      0)
    return std::unexpected(os_error_text(last_error()));
  return {};
}

std::optional<FileStamp> OutputFile::look() const {
  struct stat st{};
  if (::fstat(static_cast<int>(handle_), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return FileStamp{static_cast<std::uint64_t>(st.st_size),
                   static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec};
}

std::expected<void, std::string> OutputFile::close() {
  const int fd = static_cast<int>(std::exchange(handle_, kClosed));
  if (::close(fd) != 0) return std::unexpected(os_error_text(last_error()));
  return {};
}

std::expected<std::uint64_t, std::string> OutputFile::read_from_start(
    const std::function<void(std::string_view)>& piece) {
  // pread leaves the file's offset alone; the writes append (O_APPEND) whatever it is.
  thread_local std::vector<char> buffer(1 << 20);
  std::uint64_t total = 0;
  for (;;) {
    const ssize_t n =
        ::pread(static_cast<int>(handle_), buffer.data(), buffer.size(), static_cast<off_t>(total));
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(os_error_text(last_error()));
    }
    if (n == 0) return total;
    piece(std::string_view(buffer.data(), static_cast<std::size_t>(n)));
    total += static_cast<std::uint64_t>(n);
  }
}

namespace {

// Follows links, as stat does.
std::optional<FileStamp> stamp_at(int folder, const char* name) {
  struct stat st{};
  if (::fstatat(folder, name, &st, 0) != 0) return std::nullopt;
  return FileStamp{static_cast<std::uint64_t>(st.st_size),
                   static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec};
}

}  // namespace

std::optional<FileStamp> file_stamp(const fs::path& path) {
  return stamp_at(AT_FDCWD, path.c_str());
}

FileStamper::~FileStamper() {
  if (handle_ != kNone) ::close(static_cast<int>(handle_));
}

std::optional<FileStamp> FileStamper::stamp(std::string_view path) {
  const auto slash = path.rfind('/');
  // A name without a folder, or a path that ends with a separator: looked up whole, as stat does.
  if (slash == std::string_view::npos || slash + 1 == path.size()) {
    name_.assign(path);
    return stamp_at(AT_FDCWD, name_.c_str());
  }
  const std::string_view folder = slash == 0 ? std::string_view("/") : path.substr(0, slash);
  if (folder != folder_) {
    if (handle_ != kNone) ::close(static_cast<int>(handle_));
    folder_.assign(folder);
    // Only a handle to look up names in (O_PATH): it needs no permission to read the folder.
    handle_ = ::open(folder_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  }
  if (handle_ == kNone) {
    // A folder that cannot be opened: its files are looked up whole, so the outcome is stat's own.
    name_.assign(path);
    return stamp_at(AT_FDCWD, name_.c_str());
  }
  name_.assign(path.substr(slash + 1));
  return stamp_at(static_cast<int>(handle_), name_.c_str());
}

std::expected<std::optional<FileLock>, std::string> FileLock::try_lock(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return std::unexpected(os_error_text(last_error()));
  // flock belongs to the open file, not the process, so a second open in this process is refused
  // too; the system drops it when the process dies, so a killed run never leaves it behind.
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    const std::error_code failure = last_error();
    ::close(fd);
    if (failure.value() == EWOULDBLOCK) return std::optional<FileLock>();
    return std::unexpected(os_error_text(failure));
  }
  return std::optional<FileLock>(FileLock(fd));
}

FileLock::~FileLock() {
  if (handle_ != kNone) ::close(static_cast<int>(handle_));
}

std::expected<std::string, std::string> read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::unexpected(os_error_text(last_error()));
  std::ostringstream buffer;
  buffer << in.rdbuf();
  if (in.bad()) return std::unexpected(os_error_text(last_error()));
  return buffer.str();
}

std::string path_to_utf8(const fs::path& path) {
  const std::string& raw = path.native();
  std::string out;
  out.reserve(raw.size());
  std::size_t i = 0;
  while (i < raw.size()) {
    const auto c = static_cast<unsigned char>(raw[i]);
    std::size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    bool valid = len > 0 && i + len <= raw.size();
    for (std::size_t k = 1; valid && k < len; ++k) {
      valid = (static_cast<unsigned char>(raw[i + k]) & 0xC0) == 0x80;
    }
    if (valid && len > 1) {
      // Reject overlong forms, surrogates and values past U+10FFFF.
      const auto c1 = static_cast<unsigned char>(raw[i + 1]);
      if ((len == 2 && c < 0xC2) || (len == 3 && c == 0xE0 && c1 < 0xA0) ||
          (len == 3 && c == 0xED && c1 >= 0xA0) || (len == 4 && c == 0xF0 && c1 < 0x90) ||
          (len == 4 && (c > 0xF4 || (c == 0xF4 && c1 >= 0x90)))) {
        valid = false;
      }
    }
    if (valid) {
      out.append(raw, i, len);
      i += len;
    } else {
      out += "\xEF\xBF\xBD";
      ++i;
    }
  }
  return out;
}

// Linux reads a path as it is given.
fs::path system_path(const fs::path& path) {
  return path;
}

std::string path_text(const fs::path& path) {
  return path.native();  // bytes as they are; a UTF-8 conversion would only cost time
}

fs::path path_from_text(std::string_view text) {
  return fs::path(text);
}

std::unique_ptr<std::FILE, int (*)(std::FILE*)> open_for_reading(const fs::path& path) {
  return {std::fopen(path.c_str(), "rb"), &std::fclose};
}

}  // namespace porvik

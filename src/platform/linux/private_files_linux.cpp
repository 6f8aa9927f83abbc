/*
 * Makes folders and files that only their owner can open, and reads and writes files through a
 * descriptor owned by OwnedFile. Reads and writes resume after a signal. Closing explicitly
 * flushes written data and reports errors, while the destructor just closes, so a writer that
 * needs its data on disk must call close and check the result.
 */
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/files.h"
#include "platform/private_files.h"

namespace porvik::platform {

namespace fs = std::filesystem;

namespace {

std::string errno_text(int code) {
  return os_error_text({code, std::system_category()});
}

}  // namespace

std::expected<PrivateFolder, std::string> PrivateFolder::create(const fs::path& parent,
                                                                std::string_view prefix) {
  // mkdtemp makes the folder with mode 0700 and a name no one can guess.
  std::string pattern = (parent / (std::string(prefix) + "XXXXXX")).string();
  // mkdtemp writes the chosen letters over the X's in place, so the pattern must be writable and
  // afterwards holds the real path.
  if (!::mkdtemp(pattern.data())) return std::unexpected(errno_text(errno));
  return PrivateFolder(fs::path(pattern));
}

std::expected<OwnedFile, std::string> OwnedFile::create_new(const fs::path& path) {
  // O_EXCL makes an existing name an error, so nothing is ever truncated or reused.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return std::unexpected(errno_text(errno));
  return OwnedFile(Handle{fd});
}

std::expected<OwnedFile, std::string> OwnedFile::open_held(const fs::path& path) {
  // Non-blocking, so a FIFO in the file's place is refused below rather than waited on.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::unexpected(errno_text(errno));
  // Owned before the checks, so each refusal below also closes the descriptor.
  OwnedFile file{Handle{fd}};
  struct stat info{};
  if (::fstat(fd, &info) != 0) return std::unexpected(errno_text(errno));
  if (!S_ISREG(info.st_mode)) return std::unexpected(errno_text(EINVAL));
  return file;
}

OwnedFile::~OwnedFile() {
  if (handle_ != kClosed) ::close(static_cast<int>(handle_));
}

std::expected<void, std::string> OwnedFile::write(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(static_cast<int>(handle_), bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(errno_text(errno));
    }
    // A write may take fewer bytes than offered: with 4 of 10 taken, the loop goes on with the
    // other 6.
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

std::expected<std::size_t, std::string> OwnedFile::read(std::span<char> buffer) {
  while (true) {
    const ssize_t n = ::read(static_cast<int>(handle_), buffer.data(), buffer.size());
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) return std::unexpected(errno_text(errno));
  }
}

std::expected<void, std::string> OwnedFile::close() {
  if (handle_ == kClosed) return {};
  // Marked closed first, so a second close and the destructor do nothing, even after a failure
  // here.
  const int fd = static_cast<int>(std::exchange(handle_, kClosed));
  int failure = 0;
  // A read-only descriptor has nothing to flush; fsync may refuse it on some file systems.
  const int mode = ::fcntl(fd, F_GETFL);
  if (mode >= 0 && (mode & O_ACCMODE) != O_RDONLY && ::fsync(fd) != 0) failure = errno;
  // An earlier fsync error is kept as the cause. On Linux the descriptor is released even when
  // close reports EINTR, so that is neither retried nor counted as a failure.
  if (::close(fd) != 0 && failure == 0 && errno != EINTR) failure = errno;
  if (failure != 0) return std::unexpected(errno_text(failure));
  return {};
}

}  // namespace porvik::platform

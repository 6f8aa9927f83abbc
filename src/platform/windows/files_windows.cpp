// File helpers on Windows: wide-character paths in their \\?\ form (long_path), MoveFileExW for the
// replace step.
#include <windows.h>

#include <algorithm>
#include <fstream>
#include <random>
#include <sstream>
#include <vector>

#include "platform/file_lock.h"
#include "platform/files.h"
#include "platform/windows/long_path.h"
#include "platform/windows/wide.h"

namespace porvik {

namespace fs = std::filesystem;

// On Windows the system category holds Win32 codes, so those get the system's own wording. A code
// of another category keeps its own message with the number added: generic code 2 ends in "(os
// error 2)".
std::string os_error_text(const std::error_code& ec) {
  if (ec.category() == std::system_category())
    return platform::win32_error_text(static_cast<DWORD>(ec.value()));
  return ec.message() + " (os error " + std::to_string(ec.value()) + ")";
}

namespace {

// Call it straight after the failed call, since a later API call may overwrite the thread's last
// error. Returning std::unexpected lets functions with different result types return it directly.
std::unexpected<std::string> last_error_text() {
  return std::unexpected(platform::win32_error_text(::GetLastError()));
}

HANDLE as_handle(std::intptr_t h) {
  return reinterpret_cast<HANDLE>(h);
}

}  // namespace

// MOVEFILE_WRITE_THROUGH returns only once the rename is on the disk: the folder's entry included.
std::expected<void, std::string> rename_file(const fs::path& from, const fs::path& to) {
  // Without MOVEFILE_COPY_ALLOWED a move to another volume fails, so `from` and `to` must be on
  // the same one.
  if (!::MoveFileExW(platform::long_path(from).c_str(), platform::long_path(to).c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return last_error_text();
  }
  return {};
}

// Nothing is left to do after rename_file, whose write-through move has already waited for the
// folder's entry.
std::expected<void, std::string> flush_folder(const fs::path&) {
  return {};
}

// Same as rename_file, which already replaces an existing target.
std::expected<void, std::string> replace_file(const fs::path& from, const fs::path& to) {
  return rename_file(from, to);
}

// The content goes to a temporary file that is written, flushed and closed before it takes the
// name `path`. A failure before the rename leaves the old file as it was.
std::expected<void, std::string> write_file_atomic(const fs::path& path, std::string_view content) {
  // One generator per thread, seeded on that thread's first call, so concurrent calls share no
  // state.
  static thread_local std::mt19937_64 rng{std::random_device{}()};
  std::wostringstream name;
  // For "a.json" and the random number 31 this gives ".a.json.1f.tmp". Staying in the target's
  // folder keeps the final rename on one volume.
  name << L'.' << path.filename().wstring() << L'.' << std::hex << rng() << L".tmp";
  const fs::path temp = path.parent_path() / name.str();

  auto file = OutputFile::open(temp, OutputFile::Mode::Truncate);
  if (!file) return std::unexpected(file.error());
  std::expected<void, std::string> done = file->write(content);
  if (done) done = file->sync();
  // Closed even after a failed write, and before the rename or delete: the handle does not share
  // deletion, so either would fail while it is open. The first error is the one kept.
  if (auto closed = file->close(); done && !closed) done = closed;
  if (done) done = replace_file(temp, path);
  // The result of the delete is ignored so that the caller gets the error that stopped the write.
  if (!done) ::DeleteFileW(platform::long_path(temp).c_str());
  return done;
}

// Append keeps what is there and creates a missing file; the other mode empties an existing one.
// The handle can write but not read.
std::expected<OutputFile, std::string> OutputFile::open(const fs::path& path, Mode mode) {
  // Others may read the file meanwhile, as they may on every other system.
  HANDLE file =
      ::CreateFileW(platform::long_path(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                    mode == Mode::Append ? OPEN_ALWAYS : CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return last_error_text();
  // The returned value can also be a real position, 4294967295, so only the last error tells
  // failure from success.
  if (mode == Mode::Append && ::SetFilePointer(file, 0, nullptr, FILE_END) == INVALID_SET_FILE_POINTER &&
      ::GetLastError() != NO_ERROR) {
    // The text is taken before CloseHandle, which may change the last error.
    auto failure = last_error_text();
    ::CloseHandle(file);
    return failure;
  }
  return OutputFile(reinterpret_cast<std::intptr_t>(file));
}

OutputFile& OutputFile::operator=(OutputFile&& other) noexcept {
  // Without this check a self-move would close the handle and then keep its dead value.
  if (this != &other) {
    if (handle_ != kClosed) ::CloseHandle(as_handle(handle_));
    handle_ = std::exchange(other.handle_, kClosed);
  }
  return *this;
}

// Errors of this close are lost, and nothing is flushed: call sync and close first where the
// outcome matters.
OutputFile::~OutputFile() {
  if (handle_ != kClosed) ::CloseHandle(as_handle(handle_));
}

// On failure the chunks already written stay in the file. Empty data succeeds without a system
// call.
std::expected<void, std::string> OutputFile::write(std::string_view data) {
  std::size_t offset = 0;
  while (offset < data.size()) {
    // WriteFile takes a 32-bit length, so data goes in chunks of at most 1 GiB: 2.5 GiB takes
    // chunks of 1, 1 and 0.5 GiB.
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(data.size() - offset, 1u << 30));
    DWORD written = 0;
    if (!::WriteFile(as_handle(handle_), data.data() + offset, chunk, &written, nullptr))
      return last_error_text();
    offset += written;
  }
  return {};
}

// There is no early start here; sync does the whole flush.
void OutputFile::start_sync() {}

std::expected<void, std::string> OutputFile::sync() {
  if (!::FlushFileBuffers(as_handle(handle_))) return last_error_text();
  return {};
}

// Costs a full flush, as sync does.
std::expected<void, std::string> OutputFile::check_written() {
  return sync();
}

std::optional<FileStamp> OutputFile::look() const {
  // NTFS may update the last write time when the handle closes, after such a look.
  return std::nullopt;
}

std::expected<void, std::string> OutputFile::close() {
  // The member is set to kClosed before the result is known, so the destructor does not close the
  // handle again even if this close fails. Call it on an open file only.
  if (!::CloseHandle(as_handle(std::exchange(handle_, kClosed)))) return last_error_text();
  return {};
}

// Hands the file to `piece` in order, at most 1 MiB at a time, and returns the byte count. The
// buffer is reused, so a view is valid only during its call. The handle needs read access, as
// open_existing_part gives it.
std::expected<std::uint64_t, std::string> OutputFile::read_from_start(
    const std::function<void(std::string_view)>& piece) {
  std::vector<char> buffer(1 << 20);
  std::uint64_t total = 0;
  for (;;) {
    OVERLAPPED at{};
    // The 64-bit offset is split in two: at 5 GiB (0x140000000) Offset is 0x40000000 and
    // OffsetHigh is 1.
    at.Offset = static_cast<DWORD>(total);
    at.OffsetHigh = static_cast<DWORD>(total >> 32);
    DWORD got = 0;
    if (!::ReadFile(as_handle(handle_), buffer.data(), static_cast<DWORD>(buffer.size()), &got, &at)) {
      // With an explicit offset, reaching the end comes back as this error, not as a successful
      // read of 0 bytes.
      if (::GetLastError() == ERROR_HANDLE_EOF) break;
      return last_error_text();
    }
    if (got == 0) break;
    piece(std::string_view(buffer.data(), got));
    total += got;
  }
  // A read at an offset moves the file's pointer; the writes that follow go to the end.
  if (!::SetFilePointerEx(as_handle(handle_), LARGE_INTEGER{}, nullptr, FILE_END)) return last_error_text();
  return total;
}

// Any failure, a missing file included, gives nullopt. Full sharing keeps the look from blocking
// writers, renames or deletes, and FILE_FLAG_BACKUP_SEMANTICS lets folders be opened too.
std::optional<FileStamp> file_stamp(const fs::path& path) {
  // Opening the file (rather than reading its folder entry) follows links, as stat does.
  HANDLE file = ::CreateFileW(platform::long_path(path).c_str(), FILE_READ_ATTRIBUTES,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) return std::nullopt;
  BY_HANDLE_FILE_INFORMATION info{};
  const BOOL ok = ::GetFileInformationByHandle(file, &info);
  ::CloseHandle(file);
  if (!ok) return std::nullopt;
  const auto size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  // A FILETIME counts 100-nanosecond steps since 1601; high 1 and low 5 make 4294967301.
  const auto modified = (static_cast<std::uint64_t>(info.ftLastWriteTime.dwHighDateTime) << 32) |
                        info.ftLastWriteTime.dwLowDateTime;
  return FileStamp{size, static_cast<std::int64_t>(modified)};
}

FileStamper::~FileStamper() = default;

std::optional<FileStamp> FileStamper::stamp(std::string_view path) {
  // The char8_t view makes fs::path read the bytes as UTF-8 instead of the active code page.
  return file_stamp(fs::path(std::u8string_view(reinterpret_cast<const char8_t*>(path.data()), path.size())));
}

// Three outcomes: a held lock, an empty optional when another handle has it, or an error text. The
// file is created if missing.
std::expected<std::optional<FileLock>, std::string> FileLock::try_lock(const fs::path& path) {
  HANDLE file =
      ::CreateFileW(platform::long_path(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  // Sharing reads and writes lets a second opener get as far as LockFileEx, where a held lock can
  // be told from a real error.
  if (file == INVALID_HANDLE_VALUE) return last_error_text();
  OVERLAPPED at{};
  // The lock belongs to this handle, so a second handle in this process is refused too; the system
  // releases it when the process ends.
  if (!::LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
    const DWORD error = ::GetLastError();
    ::CloseHandle(file);
    if (error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING) return std::optional<FileLock>();
    return std::unexpected(platform::win32_error_text(error));
  }
  return std::optional<FileLock>(FileLock(reinterpret_cast<std::intptr_t>(file)));
}

// Closing the handle releases the lock; the lock file itself stays on disk.
FileLock::~FileLock() {
  if (handle_ != kNone) ::CloseHandle(as_handle(handle_));
}

std::expected<std::string, std::string> read_file(const fs::path& path) {
  // Binary mode keeps line ends and 0x1A bytes as they are.
  std::ifstream in(system_path(path), std::ios::binary);
  if (!in) return std::unexpected(platform::win32_error_text(::GetLastError()));
  std::ostringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

std::string path_to_utf8(const fs::path& path) {
  // Unpaired surrogates have no UTF-8 form; WideCharToMultiByte turns them into U+FFFD.
  const std::wstring& wide = path.native();
  // The first call only measures. The length is passed explicitly, so no terminating null is
  // counted, and an empty path gives size 0 and an empty string.
  const int size = ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0,
                                         nullptr, nullptr);
  std::string out(static_cast<std::size_t>(size > 0 ? size : 0), '\0');
  if (size > 0) {
    ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), out.data(), size, nullptr,
                          nullptr);
  }
  return out;
}

std::string path_text(const fs::path& path) {
  return path_to_utf8(path);
}

// The reverse of path_text: the bytes are taken as UTF-8.
fs::path path_from_text(std::string_view text) {
  return fs::path(std::u8string_view(reinterpret_cast<const char8_t*>(text.data()), text.size()));
}

// The pointer is null when the open fails, and fclose is then not called.
std::unique_ptr<std::FILE, int (*)(std::FILE*)> open_for_reading(const fs::path& path) {
  return {::_wfopen(system_path(path).c_str(), L"rb"), &std::fclose};
}

}  // namespace porvik

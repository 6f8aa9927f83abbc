// Downloaded files on Windows: created with CREATE_NEW and never through a reparse point; a file
// held for reading shares only reading, so no one can change, rename or delete it meanwhile.
#include <windows.h>
#include <fmt/format.h>

#include <algorithm>
#include <random>
#include <utility>

#include "platform/private_files.h"
#include "platform/windows/wide.h"

namespace porvik::platform {

namespace fs = std::filesystem;

namespace {

HANDLE as_handle(std::intptr_t h) {
  return reinterpret_cast<HANDLE>(h);
}
std::intptr_t from_handle(HANDLE h) {
  return reinterpret_cast<std::intptr_t>(h);
}

// Read it before any other API call can replace the last error.
std::string last_error_text() {
  return win32_error_text(::GetLastError());
}

}  // namespace

// Makes a new folder under `parent`, which must exist, and never adopts one that is already there.
std::expected<PrivateFolder, std::string> PrivateFolder::create(const fs::path& parent,
                                                                std::string_view prefix) {
  std::random_device random;
  for (int attempt = 0; attempt < 16; ++attempt) {
    // Two 32-bit numbers make 16 hex digits: prefix "p-" with 1 and 2748 gives
    // "p-0000000100000abc".
    const fs::path folder = parent / wide(fmt::format("{}{:08x}{:08x}", prefix, random(), random()));
    if (::CreateDirectoryW(folder.c_str(), nullptr)) return PrivateFolder(folder);
    // Only a taken name is worth another try; other errors would repeat. After 16 taken names the
    // call gives up.
    if (::GetLastError() != ERROR_ALREADY_EXISTS) return std::unexpected(last_error_text());
  }
  return std::unexpected(win32_error_text(ERROR_ALREADY_EXISTS));
}

std::expected<OwnedFile, std::string> OwnedFile::create_new(const fs::path& path) {
  // Share mode 0 keeps others from opening the file for reading, writing or deletion until this
  // handle is closed.
  const HANDLE h = ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                 FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) return std::unexpected(last_error_text());
  return OwnedFile(from_handle(h));
}

std::expected<OwnedFile, std::string> OwnedFile::open_held(const fs::path& path) {
  // Others may read (the installer's own process opens it), but not write, rename or delete.
  const HANDLE h = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) return std::unexpected(last_error_text());
  // Owned from here on, so the early returns below close the handle.
  OwnedFile file(from_handle(h));
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(h, &info)) return std::unexpected(last_error_text());
  // Checked on the open handle, so the answer is about the very file that will be read. The
  // reparse flag opened a link itself, which is refused here.
  if (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) {
    return std::unexpected(win32_error_text(ERROR_INVALID_PARAMETER));
  }
  return file;
}

// Closes without flushing or reporting errors; close does both.
OwnedFile::~OwnedFile() {
  if (handle_ != kClosed) ::CloseHandle(as_handle(handle_));
}

std::expected<void, std::string> OwnedFile::write(std::string_view bytes) {
  // Each pass drops the bytes really written, at most 1 GiB, because WriteFile takes a 32-bit
  // length.
  while (!bytes.empty()) {
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
    DWORD written = 0;
    if (!::WriteFile(as_handle(handle_), bytes.data(), chunk, &written, nullptr)) {
      return std::unexpected(last_error_text());
    }
    bytes.remove_prefix(written);
  }
  return {};
}

// Reads on from the file's current position and may return less than the buffer holds. 0 means the
// end, so pass a buffer that is not empty.
std::expected<std::size_t, std::string> OwnedFile::read(std::span<char> buffer) {
  const DWORD want = static_cast<DWORD>(std::min<std::size_t>(buffer.size(), 1u << 30));
  DWORD got = 0;
  if (!::ReadFile(as_handle(handle_), buffer.data(), want, &got, nullptr))
    return std::unexpected(last_error_text());
  return got;
}

std::expected<void, std::string> OwnedFile::close() {
  // A second close is a success that does nothing.
  if (handle_ == kClosed) return {};
  // Given up before the flush, so the destructor cannot close the handle a second time whatever
  // fails below.
  const HANDLE h = as_handle(std::exchange(handle_, kClosed));
  DWORD failure = 0;
  // A handle opened only for reading cannot be flushed (access denied); it has nothing to flush.
  if (!::FlushFileBuffers(h) && ::GetLastError() != ERROR_ACCESS_DENIED) failure = ::GetLastError();
  // The handle is closed even after a failed flush, whose error is then the one reported.
  if (!::CloseHandle(h) && failure == 0) failure = ::GetLastError();
  if (failure != 0) return std::unexpected(win32_error_text(failure));
  return {};
}

}  // namespace porvik::platform

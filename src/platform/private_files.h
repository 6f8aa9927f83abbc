#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

// Files that the program downloads and then runs or installs. They live in a folder made for the one
// job, which no other user can enter or predict, and they are only ever created new: a name that
// someone planted beforehand (a file or a symbolic link) makes the creation fail instead of being
// followed.
namespace porvik::platform {

// A new folder inside `parent` whose name starts with `prefix` and ends in random characters:
// mode 0700 on Linux; on Windows it inherits the user's temporary folder's protection. It is
// removed with everything in it when the object goes, whatever happened.
class PrivateFolder {
 public:
  [[nodiscard]] static std::expected<PrivateFolder, std::string> create(const std::filesystem::path& parent,
                                                                        std::string_view prefix);
  PrivateFolder(PrivateFolder&& other) noexcept;
  PrivateFolder& operator=(PrivateFolder&& other) noexcept;
  ~PrivateFolder();

  const std::filesystem::path& path() const { return path_; }

 private:
  explicit PrivateFolder(std::filesystem::path path) : path_(std::move(path)) {}
  void remove();

  std::filesystem::path path_;
};

// An open file of the program's own. Errors are the system's text for the failure.
class OwnedFile {
 public:
  // Creates `path` for writing; fails if anything, a symbolic link included, is already there.
  // Only the user can read it.
  [[nodiscard]] static std::expected<OwnedFile, std::string> create_new(const std::filesystem::path& path);
  // Opens `path` for reading, never through a symbolic link and only when it is a regular file.
  // While it is open, no one else can write, rename or delete the file (Windows; on Linux the file
  // lies in a PrivateFolder, which no one else can enter).
  [[nodiscard]] static std::expected<OwnedFile, std::string> open_held(const std::filesystem::path& path);

  OwnedFile(OwnedFile&& other) noexcept;
  OwnedFile& operator=(OwnedFile&& other) noexcept;
  ~OwnedFile();

  [[nodiscard]] std::expected<void, std::string> write(std::string_view bytes);
  // Up to buffer.size() bytes; 0 at the end of the file.
  [[nodiscard]] std::expected<std::size_t, std::string> read(std::span<char> buffer);
  // Flushes to the disk and closes; the file is closed whatever the answer.
  [[nodiscard]] std::expected<void, std::string> close();

 private:
  // A descriptor on Linux, a HANDLE on Windows; -1 (INVALID_HANDLE_VALUE there) when closed.
  using Handle = std::intptr_t;
  static constexpr Handle kClosed = -1;
  explicit OwnedFile(Handle handle) : handle_(handle) {}

  Handle handle_ = kClosed;
};

}  // namespace porvik::platform

#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>

namespace porvik {

// An exclusive advisory lock on a file, held by this object until it is destroyed (or the process
// ends, however it ends). Two holders are refused even within one process, so it guards work that
// any process of the user may start.
class FileLock {
 public:
  // Creates the file when missing and takes the lock without waiting: nothing when another holder
  // has it, the system's text when the file cannot be opened.
  [[nodiscard]] static std::expected<std::optional<FileLock>, std::string> try_lock(
      const std::filesystem::path& path);

  FileLock(FileLock&& other) noexcept : handle_(std::exchange(other.handle_, kNone)) {}
  FileLock& operator=(FileLock&&) = delete;
  FileLock(const FileLock&) = delete;
  ~FileLock();

 private:
  static constexpr std::intptr_t kNone = -1;
  explicit FileLock(std::intptr_t handle) : handle_(handle) {}
  std::intptr_t handle_;
};

}  // namespace porvik

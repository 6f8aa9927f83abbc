// What a private folder does once it exists is the same on every system; making one is not
// (linux/private_files_linux.cpp, windows/private_files_windows.cpp).
#include "platform/private_files.h"

#include <system_error>
#include <utility>

namespace porvik::platform {

namespace fs = std::filesystem;

PrivateFolder::PrivateFolder(PrivateFolder&& other) noexcept : path_(std::exchange(other.path_, {})) {}

PrivateFolder& PrivateFolder::operator=(PrivateFolder&& other) noexcept {
  if (this != &other) {
    remove();
    path_ = std::exchange(other.path_, {});
  }
  return *this;
}

PrivateFolder::~PrivateFolder() {
  remove();
}

void PrivateFolder::remove() {
  if (path_.empty()) return;
  std::error_code ignored;
  fs::remove_all(path_, ignored);
  path_.clear();
}

OwnedFile::OwnedFile(OwnedFile&& other) noexcept : handle_(std::exchange(other.handle_, kClosed)) {}

OwnedFile& OwnedFile::operator=(OwnedFile&& other) noexcept {
  if (this != &other) {
    (void)close();
    handle_ = std::exchange(other.handle_, kClosed);
  }
  return *this;
}

}  // namespace porvik::platform

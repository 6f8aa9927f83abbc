// Release archives (ZIP): reading a member and unpacking into an empty folder. Unpacking writes
// nothing outside the folder and no symbolic link, whatever the archive says.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "menubar/file_grants.h"
#include "updates/installer_archive.h"

namespace fs = std::filesystem;

namespace {

const fs::path& scratch() {
  static const fs::path base = fs::temp_directory_path() / ("porvik-fuzz-zip-" + std::to_string(::getpid()));
  return base;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view archive(reinterpret_cast<const char*>(data), size);

  const auto any = porvik::read_zip_member(archive, [](std::string_view) { return true; });
  if (any && any->name.ends_with('/')) std::abort();

  const fs::path base = scratch();
  const fs::path folder = base / "target";
  std::error_code ec;
  fs::remove_all(base, ec);
  fs::create_directories(folder);
  const auto unpacked = porvik::unpack_zip(archive, folder);
  if (!unpacked && unpacked.error().empty()) std::abort();
  for (auto it = fs::recursive_directory_iterator(base); it != fs::recursive_directory_iterator(); ++it) {
    if (it->is_symlink() || !porvik::is_within(it->path(), folder)) std::abort();
  }
  fs::remove_all(base, ec);
  return 0;
}

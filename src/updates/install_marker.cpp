#include "updates/install_marker.h"

#include <nlohmann/json.hpp>
#include <span>

#include "common/identity.h"
#include "platform/private_files.h"

namespace porvik {

namespace {

// A marker is a line of JSON; anything longer is not one.
constexpr std::size_t kMaxMarkerBytes = 4096;

}  // namespace

InstallMarker read_install_marker(const std::filesystem::path& program_folder) {
  // Never through a link: a marker is a regular file of the folder's own, or there is none. A link
  // could lend a folder that is not the product's the marker of one that is.
  auto file = platform::OwnedFile::open_held(program_folder / std::string(kInstallMarkerName));
  if (!file) return InstallMarker::None;
  std::string text(kMaxMarkerBytes + 1, '\0');
  std::size_t size = 0;
  while (size < text.size()) {
    auto n = file->read(std::span<char>(text).subspan(size));
    if (!n) return InstallMarker::None;
    if (*n == 0) break;
    size += *n;
  }
  text.resize(size);
  if (text.size() > kMaxMarkerBytes) return InstallMarker::None;

  const auto marker = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (!marker.is_object()) return InstallMarker::None;
  const auto product = marker.find("product");
  const auto updates = marker.find("updates");
  if (product == marker.end() || updates == marker.end() || !product->is_string() || !updates->is_string()) {
    return InstallMarker::None;
  }
  if (product->get_ref<const std::string&>() != kIdentifier) return InstallMarker::None;
  const auto& how = updates->get_ref<const std::string&>();
  if (how == "self") return InstallMarker::Self;
  if (how == "package") return InstallMarker::Package;
  return InstallMarker::None;
}

}  // namespace porvik

/*
 * Reads the marker in a program folder and reduces it to who updates the program. A missing or
 * overlong file, broken JSON, a field of the wrong type, another product or an unknown "updates"
 * value ends as None.
 */
#include "platform/install_marker.h"

#include <nlohmann/json.hpp>

#include <fstream>

#include "app/identity.h"

namespace porvik::platform {

namespace {

// A marker is a line of JSON; anything longer is not one.
constexpr std::size_t kMaxMarkerBytes = 4096;

}  // namespace

InstallMarker read_install_marker(const std::filesystem::path& program_folder) {
  std::ifstream in(program_folder / std::string(kInstallMarkerName), std::ios::binary);
  if (!in) return InstallMarker::None;
  // One byte past the limit is requested: a 4096-byte file passes, while a longer one shows itself
  // by filling all 4097.
  std::string text(kMaxMarkerBytes + 1, '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<std::size_t>(in.gcount()));
  if (text.size() > kMaxMarkerBytes) return InstallMarker::None;

  // With exceptions off, bad JSON yields a discarded value, which the object test below turns down
  // too.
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

}  // namespace porvik::platform

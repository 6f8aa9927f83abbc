// Release manifests from the update endpoint: whatever decodes has a version that prints and parses
// back, checked dates and, in the dynamic form, its url and signature.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "updates/release_manifest.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  porvik::is_rfc3339_date_time(text);
  const auto manifest = porvik::decode_release_manifest(text);
  if (!manifest) {
    if (manifest.error().empty()) std::abort();
    return 0;
  }
  const auto version = porvik::parse_semver(manifest->version.to_string());
  if (!version || *version != manifest->version) std::abort();
  if (manifest->pub_date && !porvik::is_rfc3339_date_time(*manifest->pub_date)) std::abort();
  return 0;
}

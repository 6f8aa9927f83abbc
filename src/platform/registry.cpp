/*
 * Turns UTF-8 text into a registry string's raw bytes.
 */
#include "platform/registry.h"

#include "platform/utf16.h"

namespace porvik::platform {

RegistryValue registry_string(std::string_view text) {
  std::u16string wide = utf8_to_utf16(text);
  wide.push_back(u'\0');
  // Two bytes per unit, NUL included: "ab" gives 6.
  return {RegistryType::String, std::string(reinterpret_cast<const char*>(wide.data()), wide.size() * 2)};
}

}  // namespace porvik::platform

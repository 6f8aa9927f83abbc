#include "platform/credentials.h"

#include <string>

namespace porvik::platform {

void secure_wipe(void* data, std::size_t size) {
  // Writes through a volatile pointer are observable behaviour, so they are never optimised away.
  volatile unsigned char* p = static_cast<volatile unsigned char*>(data);
  while (size--) *p++ = 0;
}

std::string no_storage_access_text(std::string_view detail) {
  return "Couldn't access platform storage: " + std::string(detail);
}

std::string platform_failure_text(std::string_view detail) {
  return "Platform failure: " + std::string(detail);
}

std::string blob_too_long_text() {
  return "Value of 'password encoded as UTF-16' is longer than the platform limit of " +
         std::to_string(kMaxCredentialBlobBytes) + " chars";
}

}  // namespace porvik::platform

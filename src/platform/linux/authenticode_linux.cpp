/*
 * Answers that no signer is known, whatever file is asked about.
 */
#include "platform/authenticode.h"

namespace porvik::platform {

std::optional<AuthenticodeSigner> authenticode_signer(const std::filesystem::path&) {
  return std::nullopt;
}

}  // namespace porvik::platform

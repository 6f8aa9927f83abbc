#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/authenticode.h"
#include "plugins/installer_claim.h"

namespace porvik {

// Whether `signature_text` (a minisign signature file) is a signature by `release_key` (Base64 of the
// minisign public-key file) over the installer whose BLAKE2b-512 digest is given, made for exactly this
// installation: its trusted comment's claim (installer_claim.h) must equal `expected`.
bool verify_installer_signature(std::string_view signature_text, std::string_view blake2b512_digest,
                                const InstallerClaim& expected, std::string_view release_key);

// Whether an installer's Authenticode signer (when the system accepted its signature) passes the extra
// check a build may ask for besides the minisign signature: with no publisher key configured there is
// no such check; with one, only a signature by a certificate for exactly that key passes, whatever
// name it carries.
bool accepts_authenticode(const std::optional<platform::AuthenticodeSigner>& signer,
                          std::string_view configured_key_sha256);

}  // namespace porvik

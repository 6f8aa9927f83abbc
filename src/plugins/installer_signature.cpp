#include "plugins/installer_signature.h"

#include "crypto/base64.h"
#include "crypto/minisign.h"

namespace porvik {

bool verify_installer_signature(std::string_view signature_text, std::string_view blake2b512_digest,
                                const InstallerClaim& expected, std::string_view release_key) {
  // Installers are signed with the same key as the program's own releases; the claim keeps a
  // signature of one file (an older version, another plug-in, a release) from vouching for another.
  const auto key_text = crypto::base64_decode(release_key);
  if (!key_text) return false;
  const auto key = crypto::parse_minisign_public_key(*key_text);
  const auto signature = crypto::parse_minisign_signature(signature_text);
  if (!key || !signature || blake2b512_digest.empty()) return false;
  if (!crypto::minisign_verify_digest(*key, *signature, blake2b512_digest)) return false;
  return installer_claim_of(signature->trusted_comment) == expected;
}

bool accepts_authenticode(const std::optional<platform::AuthenticodeSigner>& signer,
                          std::string_view configured_key_sha256) {
  if (configured_key_sha256.empty()) return true;
  return signer && signer->key_sha256 == configured_key_sha256;
}

}  // namespace porvik

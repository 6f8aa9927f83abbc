#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace porvik::platform {

// Who signed a file, by the signing certificate's key rather than its name: anyone can have a
// certificate issued under any display name, but only the publisher holds its private key.
struct AuthenticodeSigner {
  // SHA-256 of the certificate's SubjectPublicKeyInfo (DER), 64 lower-case hexadecimal digits: the
  // same as `openssl x509 -pubkey -noout | openssl pkey -pubin -outform DER | openssl dgst -sha256`.
  std::string key_sha256;
  std::string name;  // the subject's display name, for messages only
};

// The signer of `file`'s Authenticode signature when the system accepts it (WinVerifyTrust: a valid
// signature over the file as it is, by a certificate that chains to a trusted root). nullopt for an
// unsigned, tampered or untrusted file, and always on Linux, which has no such signatures.
std::optional<AuthenticodeSigner> authenticode_signer(const std::filesystem::path& file);

}  // namespace porvik::platform

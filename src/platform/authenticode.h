#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace porvik::platform {

// The publisher of `file`'s Authenticode signature when the system accepts it (WinVerifyTrust: a valid
// signature over the file as it is, by a certificate that chains to a trusted root): the signing
// certificate's subject name, as UTF-8. nullopt for an unsigned, tampered or untrusted file, and always
// on Linux, which has no such signatures.
std::optional<std::string> authenticode_publisher(const std::filesystem::path& file);

}  // namespace porvik::platform

// verify_release: the release's minisign signature against the build's key, made for this release.
#include <fmt/format.h>

#include <fstream>
#include <functional>
#include <vector>

#include "crypto/base64.h"
#include "crypto/blake2b.h"
#include "crypto/minisign.h"
#include "crypto/signed_fields.h"
#include "platform/files.h"
#include "updates/updater.h"

namespace porvik {

namespace {

constexpr std::string_view kNoVersionText = "the signature names no version";
constexpr std::string_view kTwoVersionsText = "the signature names more than one version";
constexpr std::string_view kInstallerSignatureText =
    "the signature is a plug-in installer's, not a release's";
constexpr std::string_view kNotNewerText = "version {} is not newer than the running {}";

// A release's signature names the one version it was made for and nothing that belongs to a plug-in
// installer: without the version an old release could be served as the newest for ever, and an
// installer's signature (which names a version too) could pass as a release's.
[[nodiscard]] std::expected<void, std::string> check_release_claim(const Updater& updater,
                                                                   const Release& release,
                                                                   std::string_view comment) {
  if (!crypto::signed_field_values(comment, crypto::kSlugField).empty() ||
      !crypto::signed_field_values(comment, crypto::kPlatformField).empty()) {
    return std::unexpected(std::string(kInstallerSignatureText));
  }
  const auto named = crypto::signed_field_values(comment, crypto::kVersionField);
  if (named.empty()) return std::unexpected(std::string(kNoVersionText));
  if (named.size() > 1) return std::unexpected(std::string(kTwoVersionsText));
  auto version = parse_release_version(named[0]);
  if (!version)
    return std::unexpected(fmt::format("the signature names an invalid version: {}", version.error()));
  if (!(*version == release.manifest.version)) {
    return std::unexpected(
        fmt::format("the signature is for version {}, not {}", version->to_string(), release.version));
  }
  // fetch_release offers only newer versions; the signature check holds the line on its own too.
  if (!is_newer(*version, updater.current)) {
    return std::unexpected(
        fmt::format(fmt::runtime(kNotNewerText), version->to_string(), updater.current.to_string()));
  }
  return {};
}

// The key, the signature and the release's claim around `check`, which verifies the signature over the
// installer's bytes or their digest.
using SignatureCheck = std::function<std::expected<void, std::string>(const crypto::MinisignPublicKey&,
                                                                      const crypto::MinisignSignature&)>;

[[nodiscard]] std::expected<void, std::string> verify_with(const Updater& updater, const Release& release,
                                                           const SignatureCheck& check) {
  auto key_text = crypto::base64_decode(updater.config.public_key);
  if (!key_text) return std::unexpected("the update public key is not valid Base64");
  auto key = crypto::parse_minisign_public_key(*key_text);
  if (!key) return std::unexpected(key.error());

  auto signature_text = crypto::base64_decode(release.signature);
  if (!signature_text) return std::unexpected("the release signature is not valid Base64");
  auto signature = crypto::parse_minisign_signature(*signature_text);
  if (!signature) return std::unexpected(signature.error());

  if (auto verified = check(*key, *signature); !verified) return std::unexpected(verified.error());
  return check_release_claim(updater, release, signature->trusted_comment);
}

}  // namespace

std::expected<void, std::string> verify_release(const Updater& updater, const Release& release,
                                                std::string_view bytes) {
  return verify_with(updater, release, [&](const auto& key, const auto& signature) {
    return crypto::minisign_verify(key, signature, bytes);
  });
}

std::expected<void, std::string> verify_release_file(const Updater& updater, const Release& release,
                                                     const std::filesystem::path& file) {
  return verify_with(
      updater, release, [&](const auto& key, const auto& signature) -> std::expected<void, std::string> {
        std::error_code ec;
        const auto size = std::filesystem::file_size(file, ec);
        if (ec) return std::unexpected(os_error_text(ec));
        if (signature.algorithm == crypto::MinisignAlgorithm::Legacy) {
          if (size > kMaxLegacySignedBytes) {
            return std::unexpected(std::string("a release this large must carry a prehashed signature"));
          }
          auto bytes = read_file(file);
          if (!bytes) return std::unexpected(bytes.error());
          return crypto::minisign_verify(key, signature, *bytes);
        }
        std::ifstream in(file, std::ios::binary);
        if (!in) return std::unexpected(std::string("the downloaded release cannot be read"));
        crypto::Blake2b512 hasher;
        std::vector<char> buffer(std::size_t{1} << 16);
        while (in) {
          in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
          hasher.update(std::string_view(buffer.data(), static_cast<std::size_t>(in.gcount())));
        }
        if (in.bad()) return std::unexpected(std::string("the downloaded release cannot be read"));
        return crypto::minisign_verify_digest(key, signature, hasher.digest());
      });
}

}  // namespace porvik

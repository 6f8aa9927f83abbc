// verify_release: the installer's minisign signature against the build's key.
#include <fmt/format.h>

#include <fstream>
#include <functional>
#include <vector>

#include "crypto/base64.h"
#include "crypto/blake2b.h"
#include "crypto/minisign.h"
#include "platform/files.h"
#include "updates/updater.h"

namespace porvik {

namespace {

constexpr std::string_view kVersionField = "version:";

// The text of the first tab-separated field that starts with "version:", if any.
std::optional<std::string_view> signed_version(std::string_view comment) {
  while (true) {
    const auto tab = comment.find('\t');
    const std::string_view field = comment.substr(0, tab);
    if (field.starts_with(kVersionField)) return field.substr(kVersionField.size());
    if (tab == std::string_view::npos) return std::nullopt;
    comment.remove_prefix(tab + 1);
  }
}

// The key, the signature and the version check around `check`, which verifies the signature over the
// installer's bytes or their digest.
using SignatureCheck = std::function<std::expected<void, std::string>(const crypto::MinisignPublicKey&,
                                                                        const crypto::MinisignSignature&)>;

std::expected<void, std::string> verify_with(const Updater& updater, const Release& release,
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

  // A signature made for one version must not vouch for another release served under its name.
  const auto named = signed_version(signature->trusted_comment);
  if (!named) return {};
  auto version = parse_release_version(*named);
  if (!version) return std::unexpected(fmt::format("the signature names an invalid version: {}", version.error()));
  if (!(*version == release.manifest.version)) {
    return std::unexpected(fmt::format("the signature is for version {}, not {}", version->to_string(), release.version));
  }
  return {};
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
  return verify_with(updater, release, [&](const auto& key, const auto& signature) -> std::expected<void, std::string> {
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

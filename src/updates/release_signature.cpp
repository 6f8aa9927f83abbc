// verify_release: the installer's minisign signature against the build's key.
#include <fmt/format.h>

#include "crypto/base64.h"
#include "crypto/minisign.h"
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

}  // namespace

std::expected<void, std::string> verify_release(const Updater& updater, const Release& release,
                                                std::string_view bytes) {
  auto key_text = crypto::base64_decode(updater.config.public_key);
  if (!key_text) return std::unexpected("the update public key is not valid Base64");
  auto key = crypto::parse_minisign_public_key(*key_text);
  if (!key) return std::unexpected(key.error());

  auto signature_text = crypto::base64_decode(release.signature);
  if (!signature_text) return std::unexpected("the release signature is not valid Base64");
  auto signature = crypto::parse_minisign_signature(*signature_text);
  if (!signature) return std::unexpected(signature.error());

  if (auto verified = crypto::minisign_verify(*key, *signature, bytes); !verified) {
    return std::unexpected(verified.error());
  }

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

}  // namespace porvik

#pragma once

// What a plug-in installer's signature vouches for, carried in the signature's trusted comment as
// tab-separated fields: "slug:<slug>", "version:<version>" (the version the service announced) and
// "platform:<platform>". The program accepts an installer only when every field matches the
// installation under way; the stand-in signs its installers with the same fields. Header-only, so
// the stand-in can use it without the core.

#include <optional>
#include <string>
#include <string_view>

#include "crypto/signed_fields.h"

namespace porvik {

struct InstallerClaim {
  std::string slug;
  std::string version;
  std::string platform;

  bool operator==(const InstallerClaim&) const = default;
};

// The trusted comment that signs an installer for `claim`.
inline std::string installer_trusted_comment(const InstallerClaim& claim) {
  return std::string(crypto::kSlugField) + claim.slug + '\t' + std::string(crypto::kVersionField) +
         claim.version + '\t' + std::string(crypto::kPlatformField) + claim.platform;
}

// The claim a trusted comment makes, or nothing when one of the three fields is missing or given
// twice (a release's signature names a version and nothing else, so it never makes one). Fields with
// other prefixes are ignored.
inline std::optional<InstallerClaim> installer_claim_of(std::string_view comment) {
  const auto slug = crypto::signed_field_values(comment, crypto::kSlugField);
  const auto version = crypto::signed_field_values(comment, crypto::kVersionField);
  const auto platform = crypto::signed_field_values(comment, crypto::kPlatformField);
  if (slug.size() != 1 || version.size() != 1 || platform.size() != 1) return std::nullopt;
  return InstallerClaim{std::string(slug[0]), std::string(version[0]), std::string(platform[0])};
}

}  // namespace porvik

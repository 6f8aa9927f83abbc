#pragma once

// What a plug-in installer's signature vouches for, carried in the signature's trusted comment as
// tab-separated fields: "slug:<slug>", "version:<version>" (the version the service announced) and
// "platform:<platform>". The program accepts an installer only when every field matches the
// installation under way; the stand-in signs its installers with the same fields. Header-only, so
// the stand-in can use it without the core.

#include <optional>
#include <string>
#include <string_view>

namespace porvik {

inline constexpr std::string_view kClaimSlugField = "slug:";
inline constexpr std::string_view kClaimVersionField = "version:";
inline constexpr std::string_view kClaimPlatformField = "platform:";

struct InstallerClaim {
  std::string slug;
  std::string version;
  std::string platform;

  bool operator==(const InstallerClaim&) const = default;
};

// The trusted comment that signs an installer for `claim`.
inline std::string installer_trusted_comment(const InstallerClaim& claim) {
  return std::string(kClaimSlugField) + claim.slug + '\t' + std::string(kClaimVersionField) + claim.version + '\t' +
         std::string(kClaimPlatformField) + claim.platform;
}

// The claim a trusted comment makes, or nothing when one of the three fields is missing or given
// twice. Fields with other prefixes are ignored.
inline std::optional<InstallerClaim> installer_claim_of(std::string_view comment) {
  std::optional<std::string> slug, version, platform;
  while (true) {
    const auto tab = comment.find('\t');
    const std::string_view field = comment.substr(0, tab);
    const std::pair<std::string_view, std::optional<std::string>*> wanted[] = {
        {kClaimSlugField, &slug}, {kClaimVersionField, &version}, {kClaimPlatformField, &platform}};
    for (const auto& [prefix, value] : wanted) {
      if (!field.starts_with(prefix)) continue;
      if (*value) return std::nullopt;
      *value = std::string(field.substr(prefix.size()));
    }
    if (tab == std::string_view::npos) break;
    comment.remove_prefix(tab + 1);
  }
  if (!slug || !version || !platform) return std::nullopt;
  return InstallerClaim{std::move(*slug), std::move(*version), std::move(*platform)};
}

}  // namespace porvik

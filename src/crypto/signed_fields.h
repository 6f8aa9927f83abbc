#pragma once

// What a Velmora signature vouches for is written in its minisign trusted comment as tab-separated
// fields "name:value". Each kind of signed file names itself there, so that a signature of one kind
// never passes as another's: a release of the program carries "version:" and nothing that names a
// plug-in (updates/release_signature.cpp); a plug-in installer carries "slug:", "version:" and
// "platform:" (plugins/installer_claim.h). Header-only, so the stand-in signs with the same names.

#include <string_view>
#include <vector>

namespace porvik::crypto {

inline constexpr std::string_view kVersionField = "version:";
inline constexpr std::string_view kSlugField = "slug:";
inline constexpr std::string_view kPlatformField = "platform:";

// The values of every field of `comment` that begins with `prefix`, in order.
inline std::vector<std::string_view> signed_field_values(std::string_view comment, std::string_view prefix) {
  std::vector<std::string_view> values;
  while (true) {
    const auto tab = comment.find('\t');
    const std::string_view field = comment.substr(0, tab);
    if (field.starts_with(prefix)) values.push_back(field.substr(prefix.size()));
    if (tab == std::string_view::npos) return values;
    comment.remove_prefix(tab + 1);
  }
}

}  // namespace porvik::crypto

#pragma once

#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "updates/semver.h"

namespace porvik {

// One installer in a release: where to download it and its minisign signature (Base64 of the
// signature file).
struct PlatformEntry {
  std::string url;
  std::string signature;
};

// The release description served at the update endpoint. Either the static form (one entry per
// platform key) or the dynamic form (the endpoint already chose: one top-level url and signature).
struct ReleaseManifest {
  SemVer version;  // leading "v"s removed
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;  // RFC 3339, checked
  std::optional<std::map<std::string, PlatformEntry>> platforms;
  PlatformEntry dynamic;  // meaningful only without `platforms`
};

// Decodes the endpoint's reply. A member given twice, a missing version, a version or pub_date that
// does not parse, or a dynamic manifest without url or signature makes it invalid; unknown members
// are ignored.
[[nodiscard]] std::expected<ReleaseManifest, std::string> decode_release_manifest(std::string_view body);

// An RFC 3339 date-time ("2026-11-01T12:00:00Z", "2026-11-01T12:00:00.5+02:00").
bool is_rfc3339_date_time(std::string_view text);

}  // namespace porvik

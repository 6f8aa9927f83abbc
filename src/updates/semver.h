#pragma once

#include <compare>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace porvik {

// A semantic version: MAJOR.MINOR.PATCH with optional pre-release and build parts.
struct SemVer {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> pre;    // dot-separated pre-release identifiers, in order
  std::vector<std::string> build;  // build metadata identifiers; they take no part in the order

  // "1.2.3-beta.1+linux", as parsed and without any "v".
  std::string to_string() const;

  // Exact sameness, build metadata included (a signature names one exact release).
  bool operator==(const SemVer&) const = default;
};

// Release order: a pre-release sorts below its release, pre-release identifiers compare as numbers
// when both are numbers, by text otherwise, and a number sorts before text. Build metadata is
// ignored, so two builds of one version are neither newer nor older than each other.
std::strong_ordering compare_precedence(const SemVer& a, const SemVer& b);

inline bool is_newer(const SemVer& candidate, const SemVer& current) {
  return compare_precedence(candidate, current) == std::strong_ordering::greater;
}

// Strict parse: no leading zeros in numbers, no empty identifiers, nothing around the text.
[[nodiscard]] std::expected<SemVer, std::string> parse_semver(std::string_view text);

// The same after removing any number of leading "v"s ("vv1.0.0" is 1.0.0).
[[nodiscard]] std::expected<SemVer, std::string> parse_release_version(std::string_view text);

}  // namespace porvik

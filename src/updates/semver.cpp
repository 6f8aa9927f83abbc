/*
 * Parses, prints and orders semantic versions. Parsing cuts the text from the right, first the
 * build part and then the pre-release, until three plain numbers remain. Ordering compares the
 * numbers first and then the pre-release identifiers one by one, relying on the parser having
 * refused leading zeros and empty identifiers.
 */
#include "updates/semver.h"

#include <algorithm>
#include <charconv>

namespace porvik {

namespace {

bool is_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool is_identifier(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
  });
}

// A numeric part: digits without a leading zero (but "0" itself), fitting 64 bits.
bool parse_number(std::string_view s, std::uint64_t& out) {
  if (!is_digits(s) || (s.size() > 1 && s[0] == '0')) return false;
  // from_chars reports a value beyond 64 bits as an error, so 18446744073709551616 is refused
  // instead of wrapping.
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc() && end == s.data() + s.size();
}

// Empty parts are kept, so "1..2" gives "1", "" and "2", and an empty text gives one empty part;
// the callers' checks then refuse them. The parts are views into `s` and must not outlive its
// text.
std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> parts;
  while (true) {
    const auto at = s.find(sep);
    parts.push_back(s.substr(0, at));
    if (at == std::string_view::npos) return parts;
    s.remove_prefix(at + 1);
  }
}

std::string join(const std::vector<std::string>& parts) {
  std::string out;
  for (const auto& p : parts) {
    if (!out.empty()) out += '.';
    out += p;
  }
  return out;
}

std::strong_ordering compare_identifier(const std::string& a, const std::string& b) {
  const bool a_num = is_digits(a);
  const bool b_num = is_digits(b);
  if (a_num && b_num) {
    // Without leading zeros, the longer number is the larger one; no overflow for long identifiers.
    if (a.size() != b.size()) return a.size() <=> b.size();
    // For digit strings of equal length, text order is number order.
    return a.compare(b) <=> 0;
  }
  if (a_num != b_num) return a_num ? std::strong_ordering::less : std::strong_ordering::greater;
  return a.compare(b) <=> 0;
}

}  // namespace

std::string SemVer::to_string() const {
  std::string out = std::to_string(major) + '.' + std::to_string(minor) + '.' + std::to_string(patch);
  if (!pre.empty()) out += '-' + join(pre);
  if (!build.empty()) out += '+' + join(build);
  return out;
}

std::strong_ordering compare_precedence(const SemVer& a, const SemVer& b) {
  if (auto c = a.major <=> b.major; c != 0) return c;
  if (auto c = a.minor <=> b.minor; c != 0) return c;
  if (auto c = a.patch <=> b.patch; c != 0) return c;
  // A version without a pre-release is the release itself, above all of its pre-releases.
  if (a.pre.empty() != b.pre.empty())
    return a.pre.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
  // The shared identifiers decide first. If they are all equal, the longer list is the higher one:
  // 1.0.0-beta is below 1.0.0-beta.1, which is below 1.0.0-beta.2.
  const std::size_t n = std::min(a.pre.size(), b.pre.size());
  for (std::size_t i = 0; i < n; ++i) {
    if (auto c = compare_identifier(a.pre[i], b.pre[i]); c != 0) return c;
  }
  return a.pre.size() <=> b.pre.size();
}

std::expected<SemVer, std::string> parse_semver(std::string_view text) {
  const std::string invalid = "invalid semantic version `" + std::string(text) + "`";
  std::string_view rest = text;

  SemVer v;
  // The build part goes first because it may contain '-'. In "1.2.3+a-b" a search for the dash
  // first would take "b" for a pre-release.
  if (const auto plus = rest.find('+'); plus != std::string_view::npos) {
    for (auto part : split(rest.substr(plus + 1), '.')) {
      if (!is_identifier(part)) return std::unexpected(invalid);
      v.build.emplace_back(part);
    }
    rest = rest.substr(0, plus);
  }
  // Only the first dash separates; later ones belong to identifiers, so "1.2.3-rc-1.2" has the
  // pre-release identifiers "rc-1" and "2".
  if (const auto dash = rest.find('-'); dash != std::string_view::npos) {
    for (auto part : split(rest.substr(dash + 1), '.')) {
      // Leading zeros are refused here but allowed in build identifiers: "1.0.0-01" fails, while
      // "1.0.0+01" parses. compare_identifier depends on this when it compares numbers by length.
      if (!is_identifier(part) || (is_digits(part) && part.size() > 1 && part[0] == '0')) {
        return std::unexpected(invalid);
      }
      v.pre.emplace_back(part);
    }
    rest = rest.substr(0, dash);
  }
  const auto core = split(rest, '.');
  if (core.size() != 3 || !parse_number(core[0], v.major) || !parse_number(core[1], v.minor) ||
      !parse_number(core[2], v.patch)) {
    return std::unexpected(invalid);
  }
  return v;
}

std::expected<SemVer, std::string> parse_release_version(std::string_view text) {
  // A text of nothing but "v"s, or an empty one, becomes an empty view, which parse_semver refuses
  // for lacking three numbers.
  const auto first = text.find_first_not_of('v');
  auto parsed = parse_semver(first == std::string_view::npos ? std::string_view() : text.substr(first));
  // The message is built anew so that it quotes the text as given, with its leading "v"s.
  if (!parsed) return std::unexpected("invalid semantic version `" + std::string(text) + "`");
  return parsed;
}

}  // namespace porvik

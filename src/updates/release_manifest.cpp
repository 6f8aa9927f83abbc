/*
 * Decodes the update endpoint's JSON reply into a ReleaseManifest, stopping at the first fault
 * with one error text. The root object is checked first, then the version, the notes and the
 * publication date, and last either the platform map or the top-level url and signature. Small
 * helpers read string members and keep "missing" apart from "wrong type". The date check works on
 * fixed character positions and is usable without the decoder.
 */
#include "updates/release_manifest.h"

#include <fmt/format.h>

#include "common/json.h"

namespace porvik {

namespace {

std::string invalid(std::string_view why) {
  return fmt::format("invalid release JSON: {}", why);
}

// A member that is absent or null is missing; any other non-string is an error.
[[nodiscard]] std::expected<std::optional<std::string>, std::string> optional_string(const Json& object,
                                                                                     std::string_view name) {
  const auto it = object.find(name);
  if (it == object.end() || it->is_null()) return std::nullopt;
  if (!it->is_string()) return std::unexpected(invalid(fmt::format("`{}` must be a string", name)));
  return it->get<std::string>();
}

// `where` is appended to the message to place the fault, as in "missing field `url` in platform
// `linux-x86_64`"; at the top level it is empty. An empty string counts as present.
[[nodiscard]] std::expected<std::string, std::string> required_string(const Json& object,
                                                                      std::string_view name,
                                                                      std::string_view where) {
  auto value = optional_string(object, name);
  if (!value) return std::unexpected(value.error());
  if (!*value) return std::unexpected(invalid(fmt::format("missing field `{}`{}", name, where)));
  return **value;
}

// Both members are needed even for a platform this build never uses, since the decoder calls this
// for each entry.
[[nodiscard]] std::expected<PlatformEntry, std::string> decode_entry(const Json& value,
                                                                     const std::string& key) {
  if (!value.is_object())
    return std::unexpected(invalid(fmt::format("platform `{}` must be an object", key)));
  const std::string where = fmt::format(" in platform `{}`", key);
  auto url = required_string(value, "url", where);
  if (!url) return std::unexpected(url.error());
  auto signature = required_string(value, "signature", where);
  if (!signature) return std::unexpected(signature.error());
  return PlatformEntry{std::move(*url), std::move(*signature)};
}

// Reads exactly `n` ASCII digits starting at `at`, and answers false when the text ends before
// that. `out` may hold a partial number after a failure, so it counts only when the answer is
// true. The callers ask for at most four digits, which cannot overflow an int.
bool digits(std::string_view s, std::size_t at, std::size_t n, int& out) {
  if (at + n > s.size()) return false;
  out = 0;
  for (std::size_t i = at; i < at + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    out = out * 10 + (s[i] - '0');
  }
  return true;
}

// `month` must already be within 1 to 12, because it indexes the table. 2000 is a leap year
// through the 400 rule, 1900 is not, and 2024 is.
int days_in_month(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[month - 1];
}

}  // namespace

bool is_rfc3339_date_time(std::string_view s) {
  int year, month, day, hour, minute, second;
  // The length test comes before the first direct index, so s[4] to s[16] exist. The least length
  // is 20: 19 characters up to the seconds and at least one for the offset.
  if (!digits(s, 0, 4, year) || s.size() < 20 || s[4] != '-' || !digits(s, 5, 2, month) || s[7] != '-' ||
      !digits(s, 8, 2, day) || (s[10] != 'T' && s[10] != 't') || !digits(s, 11, 2, hour) || s[13] != ':' ||
      !digits(s, 14, 2, minute) || s[16] != ':' || !digits(s, 17, 2, second)) {
    return false;
  }
  // The month range is tested before days_in_month uses it. Second 60 is accepted because RFC 3339
  // allows leap seconds.
  if (month < 1 || month > 12 || day < 1 || day > days_in_month(year, month) || hour > 23 || minute > 59 ||
      second > 60) {
    return false;
  }
  // Index 19 exists because the text has at least 20 characters.
  std::size_t at = 19;
  if (s[at] == '.') {
    // A dot needs at least one digit after it. The loop may run to the end of the text, so the
    // offset tests below check the length before they index.
    const std::size_t start = ++at;
    while (at < s.size() && s[at] >= '0' && s[at] <= '9') ++at;
    if (at == start) return false;
  }
  if (at < s.size() && (s[at] == 'Z' || s[at] == 'z')) return at + 1 == s.size();
  int off_hour, off_minute;
  // A numeric offset is exactly six characters and must end the text. In
  // "2026-11-01T12:00:00.5+02:00" the fraction leaves `at` at 21, and 21 + 6 is the full length of
  // 27. Comparing the length first also keeps s[at] in range.
  return at + 6 == s.size() && (s[at] == '+' || s[at] == '-') && digits(s, at + 1, 2, off_hour) &&
         s[at + 3] == ':' && digits(s, at + 4, 2, off_minute) && off_hour <= 23 && off_minute <= 59;
}

std::expected<ReleaseManifest, std::string> decode_release_manifest(std::string_view body) {
  auto parsed = parse_json_strict(body);
  if (!parsed) return std::unexpected(invalid(parsed.error()));
  const Json& root = *parsed;
  if (!root.is_object()) return std::unexpected(invalid("the release must be a JSON object"));

  // `name` is another spelling of `version`; giving both names the version twice.
  if (root.contains("version") && root.contains("name"))
    return std::unexpected(invalid("duplicate field `version`"));
  // The key that is present decides which member is read, so a null `name` is reported as a
  // missing `name`. With neither key the message speaks of `version`.
  auto version_text = required_string(root, root.contains("name") ? "name" : "version", "");
  if (!version_text) return std::unexpected(version_text.error());
  auto version = parse_release_version(*version_text);
  if (!version) return std::unexpected(invalid(version.error()));

  ReleaseManifest manifest;
  manifest.version = std::move(*version);

  auto notes = optional_string(root, "notes");
  if (!notes) return std::unexpected(notes.error());
  manifest.notes = std::move(*notes);

  auto pub_date = optional_string(root, "pub_date");
  if (!pub_date) return std::unexpected(pub_date.error());
  // An absent or null date passes; a present one must be well formed, or the whole release is
  // refused.
  if (*pub_date && !is_rfc3339_date_time(**pub_date)) {
    return std::unexpected(invalid(fmt::format("`pub_date` `{}` is not an RFC 3339 date-time", **pub_date)));
  }
  manifest.pub_date = std::move(*pub_date);

  // A non-null `platforms` selects the static form, and a top-level url or signature is then not
  // looked at. An empty object counts as static too and gives an empty map, so the lack of a
  // platform shows up when an entry is looked for, not here.
  if (const auto it = root.find("platforms"); it != root.end() && !it->is_null()) {
    if (!it->is_object()) return std::unexpected(invalid("`platforms` must be an object"));
    std::map<std::string, PlatformEntry> platforms;
    for (const auto& [key, value] : it->items()) {
      auto entry = decode_entry(value, key);
      // One malformed entry rejects the whole manifest, even if it belongs to another platform.
      if (!entry) return std::unexpected(entry.error());
      platforms.emplace(key, std::move(*entry));
    }
    manifest.platforms = std::move(platforms);
    return manifest;
  }

  auto url = required_string(root, "url", "");
  if (!url) return std::unexpected(url.error());
  auto signature = required_string(root, "signature", "");
  if (!signature) return std::unexpected(signature.error());
  manifest.dynamic = {std::move(*url), std::move(*signature)};
  return manifest;
}

}  // namespace porvik

/*
 * Reads the machine's uninstall list from the registry and keeps the entries whose key name has
 * the plug-in prefix and suffix. The scan walks each location by index, takes the slug from a
 * subkey's name, then opens the subkey and reads its version. An entry that fails at one of these
 * steps is skipped, so a damaged one doesn't hide the others.
 */
#include "plugins/inventory.h"

#include <algorithm>

#include "platform/registry.h"
#include "platform/text.h"
#include "platform/utf16.h"

namespace porvik {

namespace {

constexpr std::u16string_view kUninstallLocations[] = {
    u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall",
    u"SOFTWARE\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall",
};
constexpr std::string_view kKeyPrefix = "com.velmora.";
constexpr std::string_view kKeySuffix = "_is1";
constexpr std::u16string_view kVersionValue = u"DisplayVersion";
// Failures at this many indexes in a row end a location's enumeration: an error that repeats at
// every index would otherwise run through all 2^32 of them.
constexpr std::uint32_t kMaxFailuresInARow = 256;

// A string value as text: UTF-16 decoded, trailing NULs dropped, the separators of a multi-string
// turned into line feeds.
std::optional<std::string> string_value(const platform::RegistryValue& value) {
  using platform::RegistryType;
  if (value.type != RegistryType::String && value.type != RegistryType::ExpandString &&
      value.type != RegistryType::MultiString) {
    return std::nullopt;
  }
  // Two bytes make one unit, low byte first, so 31 00 is "1". The division drops an odd last byte.
  std::u16string units(value.data.size() / 2, u'\0');
  for (std::size_t i = 0; i < units.size(); ++i) {
    units[i] = static_cast<char16_t>(static_cast<unsigned char>(value.data[2 * i]) |
                                     (static_cast<unsigned char>(value.data[2 * i + 1]) << 8));
  }
  while (!units.empty() && units.back() == u'\0') units.pop_back();
  if (value.type == RegistryType::MultiString) std::ranges::replace(units, u'\0', u'\n');
  return platform::utf16_to_utf8(units);
}

}  // namespace

std::optional<std::string> plugin_slug_from_key(std::string_view key_name) {
  if (key_name.size() < kKeyPrefix.size() + kKeySuffix.size()) return std::nullopt;
  if (!key_name.starts_with(kKeyPrefix) || !key_name.ends_with(kKeySuffix)) return std::nullopt;
  // For "com.velmora.Reverb_is1" this takes 22 - 12 - 4 = 6 characters from position 12, and the
  // slug is "reverb".
  const auto middle =
      key_name.substr(kKeyPrefix.size(), key_name.size() - kKeyPrefix.size() - kKeySuffix.size());
  return platform::to_lower_full(middle);
}

std::optional<std::vector<InstalledPlugin>> scan_installed_plugins(platform::Registry& registry) {
  std::vector<InstalledPlugin> found;
  bool any_location_opened = false;
  for (const auto location : kUninstallLocations) {
    auto key = registry.open_machine_key(location);
    if (!key) continue;
    any_location_opened = true;
    std::uint32_t failures_in_a_row = 0;
    for (std::uint32_t index = 0; index < UINT32_MAX; ++index) {
      auto entry = key->subkey(index);
      if (std::holds_alternative<platform::NoMoreItems>(entry)) break;
      if (const auto* failed = std::get_if<platform::EnumFailed>(&entry)) {
        // One unreadable index is passed over. A failure of the whole key, or the last one allowed
        // in a row, ends this location only, and the entries found so far are kept.
        if (failed->whole_key || ++failures_in_a_row >= kMaxFailuresInARow) break;
        continue;
      }
      failures_in_a_row = 0;
      const auto& wide_name = std::get<std::u16string>(entry);
      const auto name = platform::utf16_to_utf8_strict(wide_name);
      if (!name) continue;
      auto slug = plugin_slug_from_key(*name);
      if (!slug) continue;
      // Opened by the name as enumerated, since the slug has lost its prefix, suffix and letter
      // case.
      auto sub = key->open(wide_name);
      if (!sub) continue;
      auto raw = sub->value(kVersionValue);
      if (!raw) continue;
      auto version = string_value(*raw);
      if (!version) continue;
      // Checked after the version was read, so an entry without a usable version doesn't keep a
      // later one for the same slug out.
      if (std::ranges::any_of(found, [&](const InstalledPlugin& p) { return p.slug == *slug; })) continue;
      found.push_back({std::move(*slug), std::move(*version)});
    }
  }
  // An empty list is a valid answer, while nullopt makes installed_plugins() turn to the database,
  // so the two must stay distinct.
  if (!any_location_opened) return std::nullopt;
  return found;
}

std::optional<std::vector<InstalledPlugin>> scan_installed_plugins() {
  auto registry = platform::system_registry();
  return scan_installed_plugins(*registry);
}

}  // namespace porvik

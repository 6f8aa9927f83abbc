#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"

namespace porvik {

namespace platform {
class Registry;
}
class LibraryDb;

struct InstalledPlugin {
  std::string slug;
  std::string version;
  bool operator==(const InstalledPlugin&) const = default;
};

// The slug an uninstall key names, when the key belongs to one of our plug-ins:
// "com.velmora." + slug + "_is1", compared case-sensitively; the slug comes back lower-cased.
std::optional<std::string> plugin_slug_from_key(std::string_view key_name);

// Our plug-ins in the uninstall list, in discovery order (64-bit view first; the first entry for a
// slug wins), or nullopt when neither uninstall location can be opened.
std::optional<std::vector<InstalledPlugin>> scan_installed_plugins(platform::Registry& registry);
std::optional<std::vector<InstalledPlugin>> scan_installed_plugins();

// The command's answer: the registry's list, or the index's when the registry cannot be read at all,
// sorted by slug in byte order.
Json installed_plugins(LibraryDb& db, platform::Registry& registry);

}  // namespace porvik

// The installed_plugins command's answer. Apart from the scan so that the scan builds without the
// database (the Windows platform tests link it alone).
#include <algorithm>

#include "plugins/inventory.h"
#include "store/database.h"

namespace porvik {

Json installed_plugins(LibraryDb& db, platform::Registry& registry) {
  auto scanned = scan_installed_plugins(registry);
  std::vector<InstalledPlugin> plugins;
  if (scanned) {
    plugins = std::move(*scanned);
  } else {
    for (auto& [slug, version] : db.installed_plugin_versions()) plugins.push_back({slug, version});
  }
  std::ranges::stable_sort(plugins, {}, &InstalledPlugin::slug);
  Json list = Json::array();
  for (const auto& p : plugins) {
    Json o = Json::object();
    o["slug"] = p.slug;
    o["version"] = p.version;
    list.push_back(std::move(o));
  }
  return list;
}

}  // namespace porvik

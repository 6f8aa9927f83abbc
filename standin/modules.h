#pragma once

// The route modules of the stand-in, one file each. To add one: write standin/<module>.cpp with its
// register function, declare it here, list it in kModules (modules.cpp) and its file in
// CMakeLists.txt.

#include <httplib.h>

#include <span>
#include <string_view>

namespace porvik::standin {

class Service;

using RegisterRoutes = void (*)(Service& service, httplib::Server& http);

struct Module {
  std::string_view name;
  RegisterRoutes register_routes;
};

// /api/device/code, /api/device/token, /activate (the confirmation page), /api/devices/revoke
void register_device_routes(Service& service, httplib::Server& http);
// /api/me, /api/library
void register_account_routes(Service& service, httplib::Server& http);
// /porvik/latest.json, /porvik/releases/<archive>, /_standin/releases (releases.cpp)
void register_release_routes(Service& service, httplib::Server& http);
// /api/library/manifest, /api/download/batch and the file links /files/... (library_files.h)
void register_library_routes(Service& service, httplib::Server& http);

// /api/download, the installers /plugins/<file> and their signatures, /_standin/plugins (plugin_routes.cpp)
void register_plugin_routes(Service& service, httplib::Server& http);

std::span<const Module> modules();

}  // namespace porvik::standin

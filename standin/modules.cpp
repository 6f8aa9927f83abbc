#include "standin/modules.h"

namespace porvik::standin {

namespace {

// Every route module, in registration order. One line per module.
constexpr Module kModules[] = {
    {"device", register_device_routes},    {"account", register_account_routes},
    {"releases", register_release_routes}, {"library", register_library_routes},
    {"plugins", register_plugin_routes},
};

}  // namespace

std::span<const Module> modules() {
  return kModules;
}

}  // namespace porvik::standin

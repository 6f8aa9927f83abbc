/*
 * Gives no host name on Windows: callers get nullopt.
 */
#include "platform/host_name.h"

namespace porvik::platform {

std::optional<std::string> host_name() {
  return std::nullopt;
}

}  // namespace porvik::platform

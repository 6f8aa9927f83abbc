/*
 * Reads the machine's host name, treating a failed call and an empty name alike as none.
 */
#include <unistd.h>

#include <climits>

#include "platform/host_name.h"

namespace porvik::platform {

std::optional<std::string> host_name() {
  char buffer[HOST_NAME_MAX + 1] = {};
  if (::gethostname(buffer, sizeof buffer - 1) != 0 || buffer[0] == '\0') return std::nullopt;
  return std::string(buffer);
}

}  // namespace porvik::platform

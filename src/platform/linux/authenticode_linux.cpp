#include "platform/authenticode.h"

namespace porvik::platform {

std::optional<std::string> authenticode_publisher(const std::filesystem::path&) { return std::nullopt; }

}  // namespace porvik::platform

#pragma once

#include <optional>
#include <string>

namespace porvik::platform {

// The computer's network host name, where the system offers one in valid UTF-8 (Linux); Windows
// names the computer through the COMPUTERNAME variable instead, so it answers nothing here.
std::optional<std::string> host_name();

}  // namespace porvik::platform

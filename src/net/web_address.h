#pragma once

#include <string_view>

namespace porvik::net {

// Whether `address` is a web page's address that may be handed to the system's opener: "http://" or
// "https://" (either in any case) and a host, with no blank, control character or backslash anywhere
// and no user name before the host. This is the one rule for every address the program opens (the
// page's, a link's, the sign-in page's): anything else could start a program or open a local file.
bool is_web_address(std::string_view address);

}  // namespace porvik::net

#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace porvik {

// The page's own origin, porvik://app/, and the local-file protocol, porvik-file://localhost/<path>.
inline constexpr std::string_view kPageScheme = "porvik";
inline constexpr std::string_view kPageHost = "app";
inline constexpr std::string_view kFileScheme = "porvik-file";
inline constexpr std::string_view kFileHost = "localhost";

// The page may run only its own scripts and styles and play media only through the local-file
// protocol; nothing is loaded from the network.
inline constexpr std::string_view kContentSecurityPolicy =
    "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self' data:; "
    "font-src 'self' data:; media-src porvik-file:; connect-src 'self'; base-uri 'none'; "
    "form-action 'none'; object-src 'none'; frame-src 'none'";

// The embedded file a page address names ("/" is "index.html"), or nullopt for a path that tries to
// step out of the page's files.
std::optional<std::string> page_resource_path(std::string_view url_path);

// The HTML document with the content security policy as its first element in <head>.
std::string with_content_security_policy(std::string_view html);

}  // namespace porvik

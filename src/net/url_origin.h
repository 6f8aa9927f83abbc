#pragma once

#include <optional>
#include <string>
#include <string_view>

// Where an address leads, read by libcurl's own parser, so a check on it judges exactly what a
// request to it would reach (user names, ports and odd spellings included).
namespace porvik::net {

struct UrlOrigin {
  std::string scheme;  // lower case: "https", "http"
  std::string host;    // as libcurl connects to it; an IPv6 address in brackets ("[::1]")
};

// nullopt for a text libcurl cannot read as an http or https address.
std::optional<UrlOrigin> url_origin(std::string_view url);

// An address as a log may keep it: scheme, host, port and path. The user name, password, query and
// fragment are left out, since a signed download link carries its signature in the query. A text libcurl
// cannot read gives kUnreadableAddressText, never the text itself.
inline constexpr std::string_view kUnreadableAddressText = "(an address that cannot be read)";
std::string loggable_url(std::string_view url);

// Whether `host` names this computer: localhost, 127.0.0.1 or [::1].
bool is_loopback_host(std::string_view host);

}  // namespace porvik::net

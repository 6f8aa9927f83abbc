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

// Whether `host` names this computer: localhost, 127.0.0.1 or [::1].
bool is_loopback_host(std::string_view host);

}  // namespace porvik::net

#include "net/web_address.h"

#include <algorithm>

namespace porvik::net {

namespace {

bool equals_ignoring_case(std::string_view text, std::string_view lower) {
  return std::ranges::equal(text, lower, [](char a, char b) {
    return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == b;
  });
}

// Blanks and control characters end an address where the opener would read it; a backslash turns into
// a separator in some readers and not in others.
bool is_unsafe_byte(char c) {
  const auto b = static_cast<unsigned char>(c);
  return b <= 0x20 || b == 0x7F || c == '\\';
}

}  // namespace

bool is_web_address(std::string_view address) {
  if (std::ranges::any_of(address, is_unsafe_byte)) return false;
  const std::size_t colon = address.find(':');
  if (colon == std::string_view::npos) return false;
  const std::string_view scheme = address.substr(0, colon);
  if (!equals_ignoring_case(scheme, "http") && !equals_ignoring_case(scheme, "https")) return false;
  std::string_view rest = address.substr(colon + 1);
  if (!rest.starts_with("//")) return false;
  rest.remove_prefix(2);
  const std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  // "https://velmora.com@elsewhere" names a host the reader does not see first.
  if (authority.find('@') != std::string_view::npos) return false;
  std::string_view host = authority;
  // A port follows the last colon, unless the host is an IPv6 literal in brackets without one.
  if (const std::size_t port = authority.rfind(':');
      port != std::string_view::npos && !authority.ends_with(']')) {
    host = authority.substr(0, port);
  }
  return !host.empty();
}

}  // namespace porvik::net

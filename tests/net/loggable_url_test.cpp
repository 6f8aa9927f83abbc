#include <gtest/gtest.h>

#include "net/url_origin.h"

namespace porvik::net {
namespace {

// A link's signature, a user's password and anything after '#' never reach the log.
TEST(LoggableUrl, KeepsSchemeHostPortAndPathOnly) {
  struct Case {
    const char* url;
    const char* logged;
  };
  const Case cases[] = {
      {"https://media.velmora.com/files/PK/a.wav?X-Signature=s3cr3t&Expires=9",
       "https://media.velmora.com/files/PK/a.wav"},
      {"HTTP://User:Pass@127.0.0.1:8080/api/device/token#frag", "http://127.0.0.1:8080/api/device/token"},
      {"https://[::1]:9/x?token=abc", "https://[::1]:9/x"},
      {"https://velmora.com", "https://velmora.com/"},
      {"https://velmora.com/a%20b?q", "https://velmora.com/a%20b"},
      {"not an address ?token=abc", "(an address that cannot be read)"},
      {"", "(an address that cannot be read)"},
  };
  for (const auto& c : cases) EXPECT_EQ(loggable_url(c.url), c.logged) << c.url;
  EXPECT_EQ(loggable_url(std::string_view("https://a.b/\0?t=1", 17)), kUnreadableAddressText);
}

}  // namespace
}  // namespace porvik::net

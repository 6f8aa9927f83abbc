// The one rule for the addresses the program hands to the system's opener.
#include "net/web_address.h"

#include <gtest/gtest.h>

namespace porvik::net {
namespace {

TEST(WebAddress, OnlyWebPagesAreOpened) {
  struct Case {
    std::string_view address;
    bool opened;
  } cases[] = {
      {"https://velmora.com/device?code=KMTV-4QXR", true},
      {"http://127.0.0.1:8080/activate?code=AB", true},
      {"HTTPS://VELMORA.COM/device", true},
      {"Http://velmora.com", true},
      {"https://[::1]:8080/activate", true},
      {"https://[::1]", true},
      {"https://velmora.com:443", true},
      {"https://v\xC3\xA9lmora.com/caf\xC3\xA9", true},
      // What a service, or whoever stands in its way, could send to run or read something local.
      {"file:///etc/passwd", false},
      {"FILE:///C:/Windows/System32/calc.exe", false},
      {"javascript:alert(1)", false},
      {"C:\\x.exe", false},
      {"C:/x.exe", false},
      {"\\\\server\\share\\setup.exe", false},
      {"/usr/bin/xterm", false},
      {"mailto:support@velmora.com", false},
      {"tel:+4930123456", false},
      {"data:text/html,<script>x</script>", false},
      {"ms-settings:", false},
      {"smb://server/share", false},
      {"porvik-file://localhost/home/a/x.wav", false},
      {"httpx://velmora.com", false},
      {"https:velmora.com", false},
      {"https:\\\\velmora.com", false},
      {"https:/velmora.com", false},
      {"//velmora.com/device", false},
      {"https://", false},
      {"https://:8080/x", false},
      {"https:///etc/passwd", false},
      {"https://velmora.com@evil.example/", false},
      {" https://velmora.com", false},
      {"https://velmora.com/a b", false},
      {"https://velmora.com/\n--x", false},
      {"https://velmora.com/\x7F", false},
      {"https://velmora.com\\@evil.example", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_web_address(c.address), c.opened) << c.address;
  EXPECT_FALSE(is_web_address(std::string_view("https://velmora.com/\0x", 22))) << "a NUL byte";
}

}  // namespace
}  // namespace porvik::net

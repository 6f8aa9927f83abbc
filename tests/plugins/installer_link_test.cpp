#include <gtest/gtest.h>

#include "plugins/install_plugin.h"

namespace porvik {
namespace {

// Installers come over https only; development builds also take plain http from this computer (the
// stand-in's). Addresses are read as libcurl reads them, so a user name or an odd spelling cannot make
// another host look like this one.
TEST(InstallerLink, HttpsOnlyAndLoopbackHttpWhereTheBuildAllowsIt) {
  struct Case {
    const char* url;
    bool allowed;         // in a release build
    bool allowed_in_dev;  // in a development build
  };
  const Case cases[] = {
      {"https://media.velmora.com/plugins/mosswave.exe", true, true},
      {"HTTPS://media.velmora.com/plugins/mosswave.exe", true, true},
      {"https://127.0.0.1:8443/plugins/mosswave.exe", true, true},
      {"http://media.velmora.com/plugins/mosswave.exe", false, false},
      {"http://127.0.0.1:8080/plugins/mosswave.exe", false, true},
      {"http://localhost/plugins/mosswave.exe", false, true},
      {"http://LOCALHOST/plugins/mosswave.exe", false, true},
      {"http://[::1]:8080/plugins/mosswave.exe", false, true},
      {"http://127.0.0.1@evil.example/mosswave.exe", false, false},
      {"http://127.0.0.1:80@evil.example/mosswave.exe", false, false},
      {"http://evil.example#@127.0.0.1/mosswave.exe", false, false},
      {"http://127.0.0.1.evil.example/mosswave.exe", false, false},
      {"http://localhost.evil.example/mosswave.exe", false, false},
      {"ftp://127.0.0.1/mosswave.exe", false, false},
      {"file:///tmp/mosswave.exe", false, false},
      {"C:\\Users\\Public\\mosswave.exe", false, false},
      {"//media.velmora.com/mosswave.exe", false, false},
      {"", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_allowed_installer_link(c.url, false), c.allowed) << c.url;
    EXPECT_EQ(is_allowed_installer_link(c.url, true), c.allowed_in_dev) << c.url;
  }
  // libcurl stops reading at a NUL byte: the host after it must not be the one judged.
  EXPECT_FALSE(is_allowed_installer_link(std::string_view("http://127.0.0.1\0.evil.example/x", 32), true));
}

}  // namespace
}  // namespace porvik

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "plugins/installer_signature.h"

namespace porvik {
namespace {

// The publisher is named by its certificate's key: a certificate with the publisher's name but another
// key is anyone's. Without a configured key there is no Authenticode check at all (the minisign
// signature is required either way).
TEST(AuthenticodeRule, OnlyTheConfiguredKeyExactlyAndNoCheckWithoutOne) {
  const std::string key(64, 'a');
  const std::string other(64, 'b');
  struct Case {
    const char* name;
    std::optional<platform::AuthenticodeSigner> signer;
    std::string configured;
    bool accepted;
  };
  const Case cases[] = {
      {"the publisher's key", platform::AuthenticodeSigner{key, "Velmora Ltd"}, key, true},
      {"the key under another name", platform::AuthenticodeSigner{key, "Someone Else"}, key, true},
      {"the publisher's name with another key", platform::AuthenticodeSigner{other, "Velmora Ltd"}, key,
       false},
      {"unsigned, tampered or untrusted", std::nullopt, key, false},
      {"the key in capitals", platform::AuthenticodeSigner{std::string(64, 'A'), "Velmora Ltd"}, key, false},
      {"a prefix of the key", platform::AuthenticodeSigner{key.substr(0, 63), "Velmora Ltd"}, key, false},
      {"an empty key", platform::AuthenticodeSigner{"", "Velmora Ltd"}, key, false},
      {"no publisher configured, signed", platform::AuthenticodeSigner{other, "Anyone"}, "", true},
      {"no publisher configured, unsigned", std::nullopt, "", true},
  };
  for (const auto& c : cases) EXPECT_EQ(accepts_authenticode(c.signer, c.configured), c.accepted) << c.name;
}

}  // namespace
}  // namespace porvik

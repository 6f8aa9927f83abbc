#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "plugins/installer_signature.h"

namespace porvik {
namespace {

TEST(AuthenticodeRule, OnlyTheConfiguredPublisherExactlyAndNoneWithoutOne) {
  struct Case {
    std::optional<std::string> publisher;
    std::string configured;
    bool accepted;
  };
  const Case cases[] = {
      {"Velmora Ltd", "Velmora Ltd", true},
      {"Velmora Ltd", "", false},               // no publisher configured: minisign only
      {std::nullopt, "Velmora Ltd", false},     // unsigned, tampered or untrusted
      {"Other Publisher", "Velmora Ltd", false},
      {"velmora ltd", "Velmora Ltd", false},
      {"Velmora Ltd ", "Velmora Ltd", false},
      {"Velmora Ltd (Test)", "Velmora Ltd", false},
      {"", "", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(accepts_authenticode(c.publisher, c.configured), c.accepted)
        << c.publisher.value_or("(none)") << " / " << c.configured;
  }
}

}  // namespace
}  // namespace porvik

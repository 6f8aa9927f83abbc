#pragma once

// The user's registry keys, written and read back, against every registry backend: the emulated
// registry on Linux and the real one on Windows. A backend provides platform::Registry& registry()
// and removes the test's key when it ends.
#include <gtest/gtest.h>

#include "platform/registry.h"
#include "platform/utf16.h"

namespace porvik::test {

inline constexpr std::u16string_view kTestUserKey = u"Software\\Velmora Porvik Tests\\Run";

template <typename Backend>
class RegistryWriteContract : public ::testing::Test {
 protected:
  Backend backend;
};

TYPED_TEST_SUITE_P(RegistryWriteContract);

TYPED_TEST_P(RegistryWriteContract, ValuesAreWrittenReplacedReadAndDeleted) {
  auto key = this->backend.registry().create_user_key(kTestUserKey);
  ASSERT_TRUE(key) << key.error();
  const auto command = platform::registry_string(
      "\"C:\\Program Files\\Velmora Porvik\\velmora-porvik.exe\" \xE2\x80\x93 \xF0\x9F\x8E\xB5");
  ASSERT_TRUE((*key)->set_value(u"Velmora Porvik", command));
  EXPECT_EQ((*key)->value(u"Velmora Porvik"), command);
  EXPECT_EQ((*key)->value(u"velmora porvik"), command) << "value names match without regard to case";

  // Replaced, also by a value of another type under another spelling of the name.
  const platform::RegistryValue number{platform::RegistryType::DWord, std::string("\x07\x00\x00\x00", 4)};
  ASSERT_TRUE((*key)->set_value(u"VELMORA PORVIK", number));
  EXPECT_EQ((*key)->value(u"Velmora Porvik"), number);

  // Reopened: the value is kept.
  auto again = this->backend.registry().create_user_key(kTestUserKey);
  ASSERT_TRUE(again);
  EXPECT_EQ((*again)->value(u"Velmora Porvik"), number);

  ASSERT_TRUE((*key)->delete_value(u"Velmora Porvik"));
  EXPECT_EQ((*key)->value(u"Velmora Porvik"), std::nullopt);
  EXPECT_TRUE((*key)->delete_value(u"Velmora Porvik")) << "a missing value counts as deleted";
}

REGISTER_TYPED_TEST_SUITE_P(RegistryWriteContract, ValuesAreWrittenReplacedReadAndDeleted);

}  // namespace porvik::test

// The emulated registry's user keys (Linux), through the same contract as the real registry on Windows.
#include <gtest/gtest.h>

#include "platform/files.h"
#include "platform/registry_write_contract.h"
#include "support/temp_profile.h"

namespace porvik::test {
namespace {

class EmulatedRegistryBackend {
 public:
  platform::Registry& registry() { return *registry_; }

 private:
  // Declared before registry_, so the profile is in place when the registry is made and outlives
  // it.
  TempProfile profile_;
  std::unique_ptr<platform::Registry> registry_ = platform::system_registry();
};

using Backends = ::testing::Types<EmulatedRegistryBackend>;
INSTANTIATE_TYPED_TEST_SUITE_P(Emulated, RegistryWriteContract, Backends);

TEST(EmulatedRegistry, UserValuesAreFilesUnderHkeyCurrentUser) {
  TempProfile profile;
  auto key =
      platform::system_registry()->create_user_key(u"Software\\Microsoft\\Windows\\CurrentVersion\\Run");
  ASSERT_TRUE(key);
  ASSERT_TRUE((*key)->set_value(u"Velmora Porvik", platform::registry_string("\"/opt/p\"")));
  const auto file = profile.home() /
                    ".local/share/com.velmora.porvik/registry/HKEY_CURRENT_USER/Software/Microsoft/"
                    "Windows/CurrentVersion/Run/Velmora Porvik.REG_SZ";
  // The quoted path is 8 bytes and the stored terminating zero makes 9. The length is given
  // because a plain literal would end at that zero. The value's type is kept in the file's
  // extension.
  EXPECT_EQ(read_file(file), std::string("\"/opt/p\"\0", 9));
  // Key components become folder names, so ".." would climb out of Software and has to be refused.
  EXPECT_FALSE(platform::system_registry()->create_user_key(u"Software\\..\\Run"));
}

}  // namespace
}  // namespace porvik::test

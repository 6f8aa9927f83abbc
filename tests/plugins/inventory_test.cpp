/*
 * Tests the plug-in scan against a registry kept as folders and files in a temporary profile, and
 * against a scripted one whose enumeration fails on cue. The backend writes entries to disk and
 * the platform's registry reads them back, so both must agree on paths and file suffixes. The
 * tests here cover a missing location, the fallback to the database index, unreadable numbers and
 * failing enumeration; the shared contract suite is instantiated with the same backend at the end.
 */
#include "plugins/inventory.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include "platform/registry.h"
#include "plugins/inventory_contract.h"
#include "store/database.h"
#include "support/temp_profile.h"

namespace porvik {
namespace {

namespace fs = std::filesystem;
using platform::RegistryType;

// The emulated registry of a fresh profile: keys are folders, values files <name>.<TYPE>.
class EmulatedRegistryBackend {
 public:
  // The 32-bit view differs only by the WOW6432Node folder below SOFTWARE, so the same key name
  // can exist in both views at once.
  fs::path location_path(bool wow64) const {
    fs::path p = profile.data_dir() / "registry/HKEY_LOCAL_MACHINE/SOFTWARE";
    if (wow64) p /= "WOW6432Node";
    return p / "Microsoft/Windows/CurrentVersion/Uninstall";
  }
  void location(bool wow64) { fs::create_directories(location_path(wow64)); }
  // Creates missing parent folders too, so a test needs location() only when it wants a location
  // without entries. DisplayVersion as a String becomes the file DisplayVersion.REG_SZ in the
  // key's folder.
  void entry(const std::string& key, const std::string& value_name, RegistryType type,
             const std::string& data, bool wow64) {
    const fs::path dir = location_path(wow64) / key;
    fs::create_directories(dir);
    if (value_name.empty()) return;
    // Binary mode keeps NULs and line ends exactly as the test gave them.
    std::ofstream(dir / (value_name + suffix(type)), std::ios::binary) << data;
  }
  platform::Registry& registry() { return *registry_; }

  test::TempProfile profile;

 private:
  static std::string suffix(RegistryType type) {
    switch (type) {
      case RegistryType::String:
        return ".REG_SZ";
      case RegistryType::ExpandString:
        return ".REG_EXPAND_SZ";
      case RegistryType::MultiString:
        return ".REG_MULTI_SZ";
      case RegistryType::DWord:
        return ".REG_DWORD";
      case RegistryType::QWord:
        return ".REG_QWORD";
      default:
        return ".REG_BINARY";
    }
  }
  // Declared after profile, so the temporary profile is set up before the registry is created and
  // outlives it. system_registry() takes no path and has to find the profile by itself.
  std::unique_ptr<platform::Registry> registry_ = platform::system_registry();
};

class InventoryTest : public ::testing::Test {
 protected:
  EmulatedRegistryBackend backend;
  const test::TempProfile& profile = backend.profile;
};

// No location at all gives nullopt, while an existing but empty one gives an empty list. The
// 32-bit location alone is enough to count as available.
TEST_F(InventoryTest, NoLocationIsUnavailable) {
  EXPECT_EQ(scan_installed_plugins(), std::nullopt);
  backend.location(true);
  EXPECT_EQ(scan_installed_plugins(), std::vector<InstalledPlugin>{});
}

TEST_F(InventoryTest, TheCommandSortsByByteOrderAndFallsBackToTheIndexOnlyWhenUnreadable) {
  auto db = open_library_db(profile.data_dir(), profile.config_dir());
  ASSERT_TRUE(db);
  (*db)->record_plugin("from-db", "0.1");
  auto registry = platform::system_registry();

  // Nothing has created an uninstall location yet, so the scan has no answer and the recorded
  // plug-in is returned instead.
  EXPECT_EQ(installed_plugins(**db, *registry).dump(), R"([{"slug":"from-db","version":"0.1"}])");

  backend.entry("com.velmora.zeta_is1", "DisplayVersion", RegistryType::String, "1", false);
  backend.entry("com.velmora.Beta_is1", "DisplayVersion", RegistryType::String, "2", true);
  backend.entry("com.velmora.alpha_is1", "DisplayVersion", RegistryType::String, "3", true);
  // Once the registry can be read, from-db is gone: the index is not merged in. The 32-bit alpha
  // and beta come before the 64-bit zeta, so the order follows the slug and not the view.
  EXPECT_EQ(
      installed_plugins(**db, *registry).dump(),
      R"([{"slug":"alpha","version":"3"},{"slug":"beta","version":"2"},{"slug":"zeta","version":"1"}])");
}

// A value the emulated registry cannot hold (a number past the type's range, or no number at all)
// is unreadable: that entry is left out, the others stay, and nothing throws.
TEST_F(InventoryTest, UnreadableNumbersLeaveOnlyTheirEntryOut) {
  backend.entry("com.velmora.huge_is1", "DisplayVersion", RegistryType::DWord, "99999999999999999999999",
                false);
  // 4294967296 is 2^32, one more than a DWORD can hold; the largest value that fits, 4294967295,
  // is read back below.
  backend.entry("com.velmora.wide_is1", "DisplayVersion", RegistryType::DWord, "4294967296", false);
  backend.entry("com.velmora.words_is1", "DisplayVersion", RegistryType::QWord, "twelve", false);
  backend.entry("com.velmora.fine_is1", "DisplayVersion", RegistryType::String, "1.0", false);
  auto found = scan_installed_plugins(backend.registry());
  ASSERT_TRUE(found);
  EXPECT_EQ(*found, (std::vector<InstalledPlugin>{{"fine", "1.0"}}));

  auto key = backend.registry().open_machine_key(u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall");
  ASSERT_TRUE(key);
  // The key itself still opens; only its value is missing, which is why the scan can drop one
  // entry and go on.
  EXPECT_FALSE(key->open(u"com.velmora.huge_is1")->value(u"DisplayVersion"));
  backend.entry("com.velmora.max_is1", "DisplayVersion", RegistryType::DWord, "4294967295", false);
  const auto max = key->open(u"com.velmora.max_is1")->value(u"DisplayVersion");
  ASSERT_TRUE(max);
  // A DWORD arrives as its four raw bytes, not as the decimal text in the file.
  EXPECT_EQ(max->data, std::string("\xFF\xFF\xFF\xFF", 4));
}

// A location whose enumeration fails: at some indexes (skipped), at every index with an error that
// says the key is gone (ERROR_KEY_DELETED ends it at once), or at every index with any other error
// (ended after a run of failures instead of 2^32 indexes).
class FailingLocation final : public platform::RegistryKey {
 public:
  // Set only on the location itself. Keys returned by open() leave it empty, and calling an empty
  // std::function throws, so the scan must not enumerate inside an entry.
  std::function<platform::EnumResult(std::uint32_t)> at;
  std::uint32_t calls = 0;

  platform::EnumResult subkey(std::uint32_t index) override {
    ++calls;
    return at(index);
  }
  std::unique_ptr<platform::RegistryKey> open(const std::u16string& name) override {
    auto sub = std::make_unique<FailingLocation>();
    // The version carries the key's name, so the expected lists also prove that the right key was
    // opened for each slug.
    sub->version = u"v-" + name;
    return sub;
  }
  std::optional<platform::RegistryValue> value(std::u16string_view) override {
    std::string data;
    // Registry strings are UTF-16 little-endian, so the low byte goes first: 'v' becomes 0x76
    // 0x00. No terminating NUL is added.
    for (const char16_t c : version) data += {static_cast<char>(c & 0xFF), static_cast<char>(c >> 8)};
    return platform::RegistryValue{RegistryType::String, data};
  }
  std::expected<void, std::string> set_value(std::u16string_view, const platform::RegistryValue&) override {
    return std::unexpected(std::string("read-only"));
  }
  std::expected<void, std::string> delete_value(std::u16string_view) override {
    return std::unexpected(std::string("read-only"));
  }
  std::u16string version;
};

class FailingRegistry final : public platform::Registry {
 public:
  std::function<platform::EnumResult(std::uint32_t)> at;
  // Ignores the path, so the 32-bit and 64-bit views list the same names; each slug is still
  // expected once, because a repeated slug is dropped.
  std::unique_ptr<platform::RegistryKey> open_machine_key(std::u16string_view) override {
    auto key = std::make_unique<FailingLocation>();
    key->at = at;
    return key;
  }
  std::expected<std::unique_ptr<platform::RegistryKey>, std::string> create_user_key(
      std::u16string_view) override {
    return std::unexpected(std::string("read-only"));
  }
};

TEST(InventoryEnumeration, FailuresAreSkippedButNeverLoopedThrough) {
  using platform::EnumFailed;
  using platform::NoMoreItems;
  const struct {
    const char* name;
    std::function<platform::EnumResult(std::uint32_t)> at;
    std::vector<InstalledPlugin> found;
  } cases[] = {
      {"a failure between names",
       [](std::uint32_t i) -> platform::EnumResult {
         if (i == 0) return u"com.velmora.a_is1";
         // Indexes 1 and 2 fail and index 3 must still be reached, so a short run of failures may
         // not end the scan.
         if (i < 3) return EnumFailed{};
         if (i == 3) return u"com.velmora.b_is1";
         return NoMoreItems{};
       },
       {{"a", "v-com.velmora.a_is1"}, {"b", "v-com.velmora.b_is1"}}},
      {"the key deleted",
       [](std::uint32_t i) -> platform::EnumResult {
         if (i == 0) return u"com.velmora.a_is1";
         return EnumFailed{.whole_key = true};
       },
       {{"a", "v-com.velmora.a_is1"}}},
      {"another error at every index",
       [](std::uint32_t i) -> platform::EnumResult {
         if (i == 0) return u"com.velmora.a_is1";
         // NoMoreItems never comes here, so the scan has to stop by itself.
         return EnumFailed{};
       },
       {{"a", "v-com.velmora.a_is1"}}},
  };
  for (const auto& c : cases) {
    FailingRegistry registry;
    registry.at = c.at;
    auto found = scan_installed_plugins(registry);
    // A broken enumeration still yields a list holding what was read before it, not nullopt.
    ASSERT_TRUE(found) << c.name;
    EXPECT_EQ(*found, c.found) << c.name;
  }
}

}  // namespace
}  // namespace porvik

namespace porvik::test {
// Has to be in porvik::test, where the suite is registered. The fixture owns its backend, so each
// contract test starts with a fresh profile.
INSTANTIATE_TYPED_TEST_SUITE_P(Emulated, InventoryContract, porvik::EmulatedRegistryBackend);
}  // namespace porvik::test

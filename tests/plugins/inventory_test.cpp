#include "plugins/inventory.h"

#include <gtest/gtest.h>

#include <fstream>

#include "platform/registry.h"
#include "support/temp_profile.h"
#include "sync/database.h"

namespace porvik {
namespace {

namespace fs = std::filesystem;

// Writes uninstall entries into the emulated registry of the test's profile.
class InventoryTest : public ::testing::Test {
 protected:
  fs::path location(bool wow64) const {
    fs::path p = profile.data_dir() / "registry/HKEY_LOCAL_MACHINE/SOFTWARE";
    if (wow64) p /= "WOW6432Node";
    return p / "Microsoft/Windows/CurrentVersion/Uninstall";
  }
  void entry(const std::string& key, const std::string& value_file, const std::string& content, bool wow64 = false) {
    const fs::path dir = location(wow64) / key;
    fs::create_directories(dir);
    if (!value_file.empty()) std::ofstream(dir / value_file, std::ios::binary) << content;
  }
  std::optional<std::vector<InstalledPlugin>> scan() { return scan_installed_plugins(); }

  test::TempProfile profile;
};

TEST(PluginKeyName, MatchesPrefixAndSuffixExactly) {
  struct Case {
    const char* key;
    std::optional<std::string> slug;
  } cases[] = {
      {"com.velmora.Reverb_is1", "reverb"},
      {"com.velmora.reverb_is1", "reverb"},
      {"com.velmora._is1", ""},
      {"COM.VELMORA.reverb_is1", std::nullopt},
      {"com.velmora.reverb", std::nullopt},
      {"com.velmora.reverb_IS1", std::nullopt},
      {"com.velmora_is1", std::nullopt},
      {"com.velmora.\xC3\x84\xCE\xA3_is1", "\xC3\xA4\xCF\x82"},  // ÄΣ -> äς (final sigma)
      {"com.velmora.\xC4\xB0x_is1", "i\xCC\x87x"},              // İ -> i + combining dot
  };
  for (const auto& c : cases) EXPECT_EQ(plugin_slug_from_key(c.key), c.slug) << c.key;
}

TEST_F(InventoryTest, NoLocationIsUnavailableAnEmptyOneIsAnEmptyList) {
  EXPECT_EQ(scan(), std::nullopt);
  fs::create_directories(location(true));
  EXPECT_EQ(scan(), std::vector<InstalledPlugin>{});
}

TEST_F(InventoryTest, ReadsStringValuesAndSkipsTheRest) {
  entry("com.velmora.Reverb_is1", "DisplayVersion.REG_SZ", "1.2.0");
  entry("com.velmora.delay_is1", "DisplayVersion.REG_SZ", std::string("2.0.1\0\0", 7));
  entry("com.velmora.multi_is1", "DisplayVersion.REG_MULTI_SZ", std::string("a\0b\0\0", 5));
  entry("com.velmora.expand_is1", "displayversion.REG_EXPAND_SZ", "3.0");
  entry("com.velmora.number_is1", "DisplayVersion.REG_DWORD", "7");
  entry("com.velmora.none_is1", "", "");
  entry("com.velmora.empty_is1", "DisplayVersion.REG_SZ", "");
  entry("Other Program", "DisplayVersion.REG_SZ", "9");
  auto found = scan();
  ASSERT_TRUE(found);
  std::vector<InstalledPlugin> expected{{"delay", "2.0.1"}, {"empty", ""}, {"expand", "3.0"}, {"multi", "a\nb"},
                                        {"reverb", "1.2.0"}};
  std::ranges::sort(*found, {}, &InstalledPlugin::slug);
  EXPECT_EQ(*found, expected);
}

TEST_F(InventoryTest, TheSixtyFourBitViewWinsForTheSameSlug) {
  entry("com.velmora.reverb_is1", "DisplayVersion.REG_SZ", "1.0.0", /*wow64=*/true);
  entry("com.velmora.Reverb_is1", "DisplayVersion.REG_SZ", "2.0.0");
  EXPECT_EQ(scan(), (std::vector<InstalledPlugin>{{"reverb", "2.0.0"}}));
}

TEST_F(InventoryTest, TheCommandSortsByByteOrderAndFallsBackToTheIndexOnlyWhenUnreadable) {
  auto db = open_library_db(profile.data_dir(), profile.config_dir());
  ASSERT_TRUE(db);
  (*db)->record_plugin("from-db", "0.1");
  auto registry = platform::system_registry();

  EXPECT_EQ(installed_plugins(**db, *registry).dump(), R"([{"slug":"from-db","version":"0.1"}])");

  entry("com.velmora.zeta_is1", "DisplayVersion.REG_SZ", "1");
  entry("com.velmora.Beta_is1", "DisplayVersion.REG_SZ", "2", true);
  entry("com.velmora.alpha_is1", "DisplayVersion.REG_SZ", "3", true);
  EXPECT_EQ(installed_plugins(**db, *registry).dump(),
            R"([{"slug":"alpha","version":"3"},{"slug":"beta","version":"2"},{"slug":"zeta","version":"1"}])");
}

}  // namespace
}  // namespace porvik

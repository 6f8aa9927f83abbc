#pragma once

// The plug-in scan's contract, run against every registry backend: the emulated registry on Linux
// and the real one on Windows. A backend writes uninstall entries its own way; what the scan must
// answer is the same. A backend provides:
//   void location(bool wow64);  // the uninstall location exists
//   void entry(const std::string& key, const std::string& value_name, platform::RegistryType type,
//              const std::string& data, bool wow64);
//        data: UTF-8 text for the string types (NULs as given), decimal text for REG_DWORD;
//        an empty value_name creates the key alone.
//   platform::Registry& registry();
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/registry.h"
#include "plugins/inventory.h"

namespace porvik::test {

using platform::RegistryType;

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
      {"com.velmora.\xCE\xA3\xC3\x84_is1", "\xCF\x83\xC3\xA4"},  // ΣÄ -> σä
      {"com.velmora.\xC4\xB0x_is1", "i\xCC\x87x"},               // İ -> i + combining dot
  };
  for (const auto& c : cases) EXPECT_EQ(plugin_slug_from_key(c.key), c.slug) << c.key;
}

template <typename Backend>
class InventoryContract : public ::testing::Test {
 protected:
  void entry(const std::string& key, const std::string& version, bool wow64 = false) {
    backend.entry(key, "DisplayVersion", RegistryType::String, version, wow64);
  }
  std::vector<InstalledPlugin> scan_sorted() {
    auto found = scan_installed_plugins(backend.registry());
    EXPECT_TRUE(found);
    if (!found) return {};
    std::ranges::sort(*found, {}, &InstalledPlugin::slug);
    return *found;
  }

  Backend backend;
};

TYPED_TEST_SUITE_P(InventoryContract);

TYPED_TEST_P(InventoryContract, ALocationWithoutPluginsIsAnEmptyList) {
  this->backend.location(true);
  this->backend.entry("Other Program", "DisplayVersion", RegistryType::String, "9", true);
  EXPECT_EQ(scan_installed_plugins(this->backend.registry()), std::vector<InstalledPlugin>{});
}

TYPED_TEST_P(InventoryContract, ReadsStringValuesAndSkipsTheRest) {
  auto& b = this->backend;
  b.entry("com.velmora.Reverb_is1", "DisplayVersion", RegistryType::String, "1.2.0", false);
  b.entry("com.velmora.delay_is1", "DisplayVersion", RegistryType::String, std::string("2.0.1\0\0", 7),
          false);
  b.entry("com.velmora.multi_is1", "DisplayVersion", RegistryType::MultiString, std::string("a\0b\0\0", 5),
          false);
  b.entry("com.velmora.expand_is1", "displayversion", RegistryType::ExpandString, "3.0", false);
  b.entry("com.velmora.number_is1", "DisplayVersion", RegistryType::DWord, "7", false);
  b.entry("com.velmora.none_is1", "", RegistryType::String, "", false);
  b.entry("com.velmora.empty_is1", "DisplayVersion", RegistryType::String, "", false);
  b.entry("com.velmora.wide_is1", "DisplayVersion", RegistryType::String, "2.0 \xE2\x80\x93 \xF0\x9F\x8E\xB5",
          false);
  b.entry("Other Program", "DisplayVersion", RegistryType::String, "9", false);
  const std::vector<InstalledPlugin> expected{
      {"delay", "2.0.1"}, {"empty", ""},       {"expand", "3.0"},
      {"multi", "a\nb"},  {"reverb", "1.2.0"}, {"wide", "2.0 \xE2\x80\x93 \xF0\x9F\x8E\xB5"}};
  EXPECT_EQ(this->scan_sorted(), expected);
}

TYPED_TEST_P(InventoryContract, KeyNamesMustMatchExactly) {
  for (const char* key : {"COM.VELMORA.upper_is1", "com.velmora.nosuffix", "com.velmora.caps_IS1",
                          "com.velmora_is1", "xcom.velmora.prefixed_is1"}) {
    this->entry(key, "1");
  }
  this->entry("com.velmora.\xC3\x84\xCE\xA3_is1", "4");
  this->entry("com.velmora._is1", "5");
  EXPECT_EQ(this->scan_sorted(), (std::vector<InstalledPlugin>{{"", "5"}, {"\xC3\xA4\xCF\x82", "4"}}));
}

TYPED_TEST_P(InventoryContract, TheSixtyFourBitViewWinsForTheSameSlug) {
  this->entry("com.velmora.reverb_is1", "1.0.0", /*wow64=*/true);
  this->entry("com.velmora.only32_is1", "3.0.0", /*wow64=*/true);
  this->entry("com.velmora.Reverb_is1", "2.0.0");
  auto found = scan_installed_plugins(this->backend.registry());
  EXPECT_EQ(found, (std::vector<InstalledPlugin>{{"reverb", "2.0.0"}, {"only32", "3.0.0"}}));
}

TYPED_TEST_P(InventoryContract, EnumeratesToTheEndAndReadsLongValuesWhole) {
  std::vector<InstalledPlugin> expected;
  for (int i = 0; i < 40; ++i) {
    const std::string slug = "p" + std::to_string(100 + i);
    this->entry("com.velmora." + slug + "_is1", std::to_string(i), i % 2 == 0);
    this->entry("Unrelated " + std::to_string(i), "x", i % 3 == 0);
    expected.push_back({slug, std::to_string(i)});
  }
  // 3000 bytes as UTF-16: more than the first read's 2048-byte buffer.
  const std::string long_version(1500, 'v');
  this->entry("com.velmora.long_is1", long_version);
  expected.push_back({"long", long_version});
  std::ranges::sort(expected, {}, &InstalledPlugin::slug);
  EXPECT_EQ(this->scan_sorted(), expected);
}

REGISTER_TYPED_TEST_SUITE_P(InventoryContract, ALocationWithoutPluginsIsAnEmptyList,
                            ReadsStringValuesAndSkipsTheRest, KeyNamesMustMatchExactly,
                            TheSixtyFourBitViewWinsForTheSameSlug, EnumeratesToTheEndAndReadsLongValuesWhole);

}  // namespace porvik::test

#include "plugins/inventory.h"

#include <gtest/gtest.h>

#include <fstream>

#include "platform/registry.h"
#include "plugins/inventory_contract.h"
#include "support/temp_profile.h"
#include "sync/database.h"

namespace porvik {
namespace {

namespace fs = std::filesystem;
using platform::RegistryType;

// The emulated registry of a fresh profile: keys are folders, values files <name>.<TYPE>.
class EmulatedRegistryBackend {
 public:
  fs::path location_path(bool wow64) const {
    fs::path p = profile.data_dir() / "registry/HKEY_LOCAL_MACHINE/SOFTWARE";
    if (wow64) p /= "WOW6432Node";
    return p / "Microsoft/Windows/CurrentVersion/Uninstall";
  }
  void location(bool wow64) { fs::create_directories(location_path(wow64)); }
  void entry(const std::string& key, const std::string& value_name, RegistryType type, const std::string& data,
             bool wow64) {
    const fs::path dir = location_path(wow64) / key;
    fs::create_directories(dir);
    if (value_name.empty()) return;
    std::ofstream(dir / (value_name + suffix(type)), std::ios::binary) << data;
  }
  platform::Registry& registry() { return *registry_; }

  test::TempProfile profile;

 private:
  static std::string suffix(RegistryType type) {
    switch (type) {
      case RegistryType::String: return ".REG_SZ";
      case RegistryType::ExpandString: return ".REG_EXPAND_SZ";
      case RegistryType::MultiString: return ".REG_MULTI_SZ";
      case RegistryType::DWord: return ".REG_DWORD";
      case RegistryType::QWord: return ".REG_QWORD";
      default: return ".REG_BINARY";
    }
  }
  std::unique_ptr<platform::Registry> registry_ = platform::system_registry();
};

class InventoryTest : public ::testing::Test {
 protected:
  EmulatedRegistryBackend backend;
  const test::TempProfile& profile = backend.profile;
};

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

  EXPECT_EQ(installed_plugins(**db, *registry).dump(), R"([{"slug":"from-db","version":"0.1"}])");

  backend.entry("com.velmora.zeta_is1", "DisplayVersion", RegistryType::String, "1", false);
  backend.entry("com.velmora.Beta_is1", "DisplayVersion", RegistryType::String, "2", true);
  backend.entry("com.velmora.alpha_is1", "DisplayVersion", RegistryType::String, "3", true);
  EXPECT_EQ(installed_plugins(**db, *registry).dump(),
            R"([{"slug":"alpha","version":"3"},{"slug":"beta","version":"2"},{"slug":"zeta","version":"1"}])");
}

}  // namespace
}  // namespace porvik

namespace porvik::test {
INSTANTIATE_TYPED_TEST_SUITE_P(Emulated, InventoryContract, porvik::EmulatedRegistryBackend);
}  // namespace porvik::test

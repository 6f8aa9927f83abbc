#include "sync/settings.h"

#include <gtest/gtest.h>

#include <fstream>

#include "app/startup.h"
#include "app/state.h"
#include "platform/files.h"
#include "support/temp_profile.h"
#include "support/test_app.h"

namespace porvik {
namespace {

namespace fs = std::filesystem;

class SettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(profile.config_dir());
    settings = profile.config_dir() / "settings.json";
  }
  void write(const std::string& text) { std::ofstream(settings, std::ios::binary) << text; }

  test::TempProfile profile;
  fs::path settings;
};

TEST_F(SettingsTest, LoadsAnyObjectWithAStringFolder) {
  write(" { \"other\" : [1, 2],\n \"folder\" : \"/srv/sounds\" } ");
  EXPECT_EQ(load_sync_folder(settings), fs::path("/srv/sounds"));
}

TEST_F(SettingsTest, FallsBackToTheDefaultAndLeavesTheFileAlone) {
  const fs::path fallback = default_sync_folder();
  for (const std::string text : {"{\"folder\": 5}", "not json", "{}", "[\"/x\"]",
                                 R"({"folder":"/a","folder":"/b"})", ""}) {
    write(text);
    EXPECT_EQ(load_sync_folder(settings), fallback) << text;
    EXPECT_EQ(*read_file(settings), text);
  }
  fs::remove(settings);
  EXPECT_EQ(load_sync_folder(settings), fallback);
  EXPECT_FALSE(fs::exists(settings));
}

TEST_F(SettingsTest, SetWritesCompactJsonThenSwapsAndGrants) {
  test::TestApp app;
  AppState state;
  ASSERT_TRUE(run_startup(app, state));
  const std::string folder = "C:\\Users\\me\\Music \"Velmora\"";
  ASSERT_TRUE(set_sync_folder(*state.lib, app, folder));
  EXPECT_EQ(*read_file(settings), R"({"folder":"C:\\Users\\me\\Music \"Velmora\""})");
  EXPECT_EQ(sync_settings_folder(*state.lib), folder);
  EXPECT_EQ(app.grants().back(), fs::path(folder));
  EXPECT_EQ(load_sync_folder(settings), fs::path(folder));
}

TEST_F(SettingsTest, AFailedWriteChangesNothing) {
  test::TestApp app;
  AppState state;
  ASSERT_TRUE(run_startup(app, state));
  const std::string before = sync_settings_folder(*state.lib);
  const auto grants = app.grants().size();
  fs::create_directories(settings);  // a folder in the file's place cannot be replaced by a file

  auto result = set_sync_folder(*state.lib, app, "/new/place");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "Is a directory (os error 21)");
  EXPECT_EQ(sync_settings_folder(*state.lib), before);
  EXPECT_EQ(app.grants().size(), grants);
  EXPECT_TRUE(fs::is_directory(settings));
}

TEST(PathText, ReplacesBytesThatAreNotUtf8) {
  EXPECT_EQ(path_to_utf8(fs::path("/m\xC3\xBCsic/\xFF\xFEx/\xE2\x82")), "/m\xC3\xBCsic/\xEF\xBF\xBD\xEF\xBF\xBDx/\xEF\xBF\xBD\xEF\xBF\xBD");
  EXPECT_EQ(path_to_utf8(fs::path("/\xC0\xAF/\xF0\x9F\x8E\xB5")), "/\xEF\xBF\xBD\xEF\xBF\xBD/\xF0\x9F\x8E\xB5");
}

}  // namespace
}  // namespace porvik

/*
 * Checks the sync folder setting from the file to the running app: reading settings.json, refusing
 * folders, saving a new one and moving file access to it. Tests that need a live app call
 * run_startup first, because it puts the Library into AppState, and then hand that Library to
 * set_sync_folder. Afterwards the settings file, the library's folder and the grants recorded by
 * TestApp have to agree; after a refusal or a failed write they must be as before.
 */
#include "sync/settings.h"

#include <gtest/gtest.h>

#include <fstream>

#include "app/startup.h"
#include "base/app_state.h"
#include "platform/files.h"
#include "support/temp_profile.h"
#include "support/test_app.h"
#include "sync/library.h"

namespace porvik {
namespace {

namespace fs = std::filesystem;

// The text a folder was refused with, or "accepted".
std::string refusal(const std::expected<void, std::string>& checked) {
  return checked ? "accepted" : checked.error();
}

class SettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // ofstream creates no missing folders and write() does not look at its state, so without this
    // a write would be lost silently.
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
  // Valid JSON naming an absolute folder, refused because it is the home folder. The path is
  // pasted in unescaped, so it must hold no quote or backslash.
  const std::string home = R"({"folder":")" + profile.home().string() + R"("})";
  for (const std::string text :
       {"{\"folder\": 5}", "not json", "{}", "[\"/x\"]", R"({"folder":"/a","folder":"/b"})", "",
        R"({"folder":""})", R"({"folder":"Sounds"})", R"({"folder":"/"})", home.c_str()}) {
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
  // The path holds one backslash and two quotes, all legal in a Linux name; in the file each of
  // the three needs a backslash in front.
  const std::string folder = "/srv/me\\Music \"Velmora\"";
  ASSERT_TRUE(set_sync_folder(state.get<Library>(), app, folder));
  EXPECT_EQ(*read_file(settings), R"({"folder":"/srv/me\\Music \"Velmora\""})");
  EXPECT_EQ(sync_settings_folder(state.get<Library>()), folder);
  EXPECT_EQ(app.grants().back(), fs::path(folder));
  EXPECT_EQ(load_sync_folder(settings), fs::path(folder));
}

TEST_F(SettingsTest, AFailedWriteChangesNothing) {
  test::TestApp app;
  AppState state;
  ASSERT_TRUE(run_startup(app, state));
  const std::string before = sync_settings_folder(state.get<Library>());
  const auto grants = app.grants().size();
  // Made after run_startup, so startup still sees no settings file and only the later save meets
  // the obstacle.
  fs::create_directories(settings);  // a folder in the file's place cannot be replaced by a file

  auto result = set_sync_folder(state.get<Library>(), app, "/new/place");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "Is a directory (os error 21)");
  EXPECT_EQ(sync_settings_folder(state.get<Library>()), before);
  EXPECT_EQ(app.grants().size(), grants);
  EXPECT_TRUE(fs::is_directory(settings));
}

TEST_F(SettingsTest, RefusesFoldersThatAreNotAFolderOfTheirOwnAndChangesNothing) {
  test::TestApp app;
  AppState state;
  ASSERT_TRUE(run_startup(app, state));
  const fs::path kept = profile.root() / "Sounds";
  // A folder other than the default, so that falling back to the default would show up as a
  // change.
  ASSERT_TRUE(set_sync_folder(state.get<Library>(), app, kept.string()));
  const std::string file_before = *read_file(settings);
  const auto grants_before = app.grants();

  const fs::path home = profile.home();
  // These links name the top and the home folder under other paths, so comparing path text is not
  // enough; the check has to follow links.
  fs::create_directory_symlink("/", profile.root() / "top");
  fs::create_directory_symlink(home, profile.root() / "home-link");
  struct Case {
    std::string folder;
    const char* text;
  } cases[] = {
      {"", kSyncFolderEmptyText},
      {"Sounds", kSyncFolderRelativeText},
      {"./Sounds", kSyncFolderRelativeText},
      {"../Sounds", kSyncFolderRelativeText},
      {"~/Sounds", kSyncFolderRelativeText},
      // Windows forms name no folder from the top here (the Windows tests hold them to that system's rules).
      {"C:\\", kSyncFolderRelativeText},
      {"\\\\", kSyncFolderRelativeText},
      {"C:foo", kSyncFolderRelativeText},
      {"/", kSyncFolderTopText},
      {"//", kSyncFolderTopText},
      {"/..", kSyncFolderTopText},
      {"/srv/./..", kSyncFolderTopText},
      {(profile.root() / "top").string(), kSyncFolderTopText},
      {home.string(), kSyncFolderHomeText},
      {home.string() + "/", kSyncFolderHomeText},
      {(home / "Music/..").string(), kSyncFolderHomeText},
      {(profile.root() / "home-link").string(), kSyncFolderHomeText},
  };
  // "/srv/./.." climbs back to "/" and "Music/.." back to the home folder, so each gets the text
  // of the place it ends at. Asking check_sync_folder directly must give the same answer as trying
  // to set the folder.
  for (const Case& c : cases) {
    EXPECT_EQ(refusal(set_sync_folder(state.get<Library>(), app, c.folder)), c.text) << c.folder;
    EXPECT_EQ(refusal(check_sync_folder(c.folder)), c.text) << c.folder;
  }
  EXPECT_EQ(state.get<Library>().folder.copy(), kept);
  EXPECT_EQ(*read_file(settings), file_before);
  EXPECT_EQ(app.grants(), grants_before);

  // A folder inside the home folder, or inside a link to the top, is a folder of its own.
  for (const fs::path& fine : {home / "Music/Velmora", profile.root() / "top/srv/sounds", fs::path("/x")}) {
    EXPECT_TRUE(check_sync_folder(fine)) << fine;
  }
}

TEST_F(SettingsTest, TheLocalFileGrantFollowsTheFolder) {
  const fs::path old_folder = profile.root() / "Old";
  const fs::path new_folder = profile.root() / "New";
  // Both folders hold the same relative file, so a Forbidden answer comes from the grant and not
  // from a missing file.
  for (const fs::path& folder : {old_folder, new_folder}) {
    fs::create_directories(folder / "PK01");
    std::ofstream(folder / "PK01/kick.wav") << "RIFF";
  }
  write(settings_json(old_folder));
  test::TestApp app;
  AppState state;
  ASSERT_TRUE(run_startup(app, state));
  EXPECT_EQ(app.served(old_folder / "PK01/kick.wav"), old_folder / "PK01/kick.wav");
  EXPECT_EQ(app.served(new_folder / "PK01/kick.wav"), std::unexpected(FileRefusal::Forbidden));

  ASSERT_TRUE(set_sync_folder(state.get<Library>(), app, new_folder.string()));
  EXPECT_EQ(app.served(old_folder / "PK01/kick.wav"), std::unexpected(FileRefusal::Forbidden));
  EXPECT_EQ(app.served(new_folder / "PK01/kick.wav"), new_folder / "PK01/kick.wav");

  ASSERT_FALSE(set_sync_folder(state.get<Library>(), app, "/"));
  EXPECT_EQ(app.served(new_folder / "PK01/kick.wav"), new_folder / "PK01/kick.wav")
      << "a refused folder moves nothing";
}

TEST(PathText, ReplacesBytesThatAreNotUtf8) {
  // Each bad byte becomes one U+FFFD (EF BF BD): FF and FE give two, and the cut-off sequence E2
  // 82 also gives two, not one for the pair.
  EXPECT_EQ(path_to_utf8(fs::path("/m\xC3\xBCsic/\xFF\xFEx/\xE2\x82")),
            "/m\xC3\xBCsic/\xEF\xBF\xBD\xEF\xBF\xBDx/\xEF\xBF\xBD\xEF\xBF\xBD");
  // C0 AF is an overlong form of a slash; decoding it would add a separator to the path. The valid
  // four-byte sequence after it passes through unchanged.
  EXPECT_EQ(path_to_utf8(fs::path("/\xC0\xAF/\xF0\x9F\x8E\xB5")),
            "/\xEF\xBF\xBD\xEF\xBF\xBD/\xF0\x9F\x8E\xB5");
}

}  // namespace
}  // namespace porvik

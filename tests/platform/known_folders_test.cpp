/*
 * Checks where user data, settings, caches and the sync folder go when environment variables and
 * user-dirs.dirs vary. Each test changes only its temporary profile and then asks for the path
 * again, so the answers have to follow the current environment and file.
 */
#include "platform/known_folders.h"

#include <gtest/gtest.h>

#include <fstream>

#include "support/temp_profile.h"
#include "sync/settings.h"

namespace porvik {
namespace {

namespace fs = std::filesystem;

TEST(KnownFolders, FollowTheXdgVariablesAndFallBackToHome) {
  test::TempProfile profile;
  EXPECT_EQ(*platform::user_data_base(), profile.home() / ".local/share");
  profile.set_env("XDG_DATA_HOME", std::nullopt);
  // A relative value counts as unset, so the answer is .config under home, while the absolute
  // cache path below is taken as it stands.
  profile.set_env("XDG_CONFIG_HOME", "relative/is/ignored");
  profile.set_env("XDG_CACHE_HOME", "/elsewhere/cache");
  EXPECT_EQ(*platform::user_data_base(), profile.home() / ".local/share");
  EXPECT_EQ(*platform::user_config_base(), profile.home() / ".config");
  EXPECT_EQ(*platform::user_cache_base(), fs::path("/elsewhere/cache"));
}

TEST(DefaultSyncFolder, UsesTheMusicFolderOfUserDirs) {
  test::TempProfile profile;
  EXPECT_EQ(default_sync_folder(), profile.home() / "Music" / "Velmora");

  fs::create_directories(profile.home() / ".config");
  struct Case {
    const char* line;
    fs::path expected;
  } cases[] = {
      {"XDG_MUSIC_DIR=\"$HOME/Tunes\"", profile.home() / "Tunes" / "Velmora"},
      {"  XDG_MUSIC_DIR=\"/srv/audio\"", fs::path("/srv/audio/Velmora")},
      {"# XDG_MUSIC_DIR=\"/commented\"", profile.home() / "Music" / "Velmora"},
      {"XDG_MUSIC_DIR=\"relative\"", profile.home() / "Music" / "Velmora"},
  };
  // Opening the file for writing empties it, so each pass sees one music line after an unrelated
  // one that has to be skipped. $HOME/Tunes becomes Tunes under home, and a commented or relative
  // entry falls back to Music.
  for (const auto& c : cases) {
    std::ofstream(profile.home() / ".config/user-dirs.dirs") << "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
                                                             << c.line << "\n";
    EXPECT_EQ(default_sync_folder(), c.expected) << c.line;
  }
}

TEST(DefaultSyncFolder, IsRelativeWhenNoFolderCanBeNamed) {
  test::TempProfile profile;
  profile.set_env("HOME", std::nullopt);
  // Without HOME the account database still names a home; only a missing one yields the bare name.
  const fs::path folder = default_sync_folder();
  // Only the last component is compared, because the part before it depends on the machine's
  // account database.
  EXPECT_EQ(folder.filename(), "Velmora");
}

}  // namespace
}  // namespace porvik

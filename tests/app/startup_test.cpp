/*
 * Checks what start-up leaves behind on disk and in the shared state: on a first start, with
 * damaged settings, and when the data folder cannot be made. Each test prepares a temporary
 * profile before calling run_startup, then looks at the Library it placed in the state and the
 * folders it granted to the app.
 */
#include "app/startup.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "base/app_state.h"
#include "platform/files.h"
#include "support/temp_profile.h"
#include "support/test_app.h"
#include "sync/library.h"
#include "sync/settings.h"

namespace porvik {
namespace {

namespace fs = std::filesystem;

TEST(Startup, FirstStartMakesTheIndexUsesTheDefaultFolderAndWritesNoSettings) {
  test::TempProfile profile;
  test::TestApp app;
  AppState state;
  ASSERT_TRUE(run_startup(app, state));
  ASSERT_TRUE(state.has<Library>());
  EXPECT_TRUE(fs::exists(profile.data_dir() / "library.sqlite"));
  EXPECT_FALSE(fs::exists(profile.config_dir() / "settings.json"));
  EXPECT_EQ(state.get<Library>().settings_path, profile.config_dir() / "settings.json");
  EXPECT_EQ(state.get<Library>().folder.copy(), profile.home() / "Music" / "Velmora");
  EXPECT_FALSE(fs::exists(profile.home() / "Music"));  // the sync folder is not created ahead of time
  // The sync folder is the only one granted, and it is granted although it does not exist yet.
  EXPECT_EQ(app.grants(), std::vector<fs::path>{profile.home() / "Music" / "Velmora"});
  EXPECT_FALSE(state.get<Library>().sync_guard.held());
}

TEST(Startup, InvalidSettingsAreIgnoredAndKept) {
  test::TempProfile profile;
  fs::create_directories(profile.config_dir());
  std::ofstream(profile.config_dir() / "settings.json") << "{broken";
  test::TestApp app;
  AppState state;
  ASSERT_TRUE(run_startup(app, state));
  EXPECT_EQ(state.get<Library>().folder.copy(), default_sync_folder());
  // The damaged file stays as it was, so what the user had in it is not lost to the defaults.
  EXPECT_EQ(*read_file(profile.config_dir() / "settings.json"), "{broken");
}

TEST(Startup, AnUncreatableDataFolderFailsWithTheFatalReport) {
  test::TempProfile profile;
  // Without write permission on the home folder nothing can be created below it.
  fs::permissions(profile.home(), fs::perms::owner_read | fs::perms::owner_exec);
  // Permissions do not stop root, so the failure has to be brought about another way.
  if (::geteuid() == 0) {
    // root writes anywhere; a file in the folder's place fails for everyone
    fs::permissions(profile.home(), fs::perms::owner_all);
    fs::create_directories(profile.home() / ".local");
    std::ofstream(profile.home() / ".local/share") << "";
  }
  test::TestApp app;
  AppState state;
  auto started = run_startup(app, state);
  ASSERT_FALSE(started);
  // A failed start leaves neither a Library nor a granted folder behind.
  EXPECT_FALSE(state.has<Library>());
  EXPECT_TRUE(app.grants().empty());
  EXPECT_TRUE(setup_failure_text(started.error())
                  .starts_with("Failed to setup app: error encountered during setup hook: "));
  // Gives write permission back so that the temporary profile can be removed.
  fs::permissions(profile.home(), fs::perms::owner_all);
}

}  // namespace
}  // namespace porvik

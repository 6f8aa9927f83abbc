// The sync folder setting keeps every character of a Windows path: settings.json holds UTF-8, whatever
// the ANSI code page, and the folder read back is the same wide path.
#include <windows.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/files.h"
#include "platform/known_folders.h"
#include "platform/private_files.h"
#include "platform/process.h"
#include "support/test_app.h"
#include "sync/library.h"
#include "sync/settings.h"

namespace porvik {
namespace {

namespace fs = std::filesystem;

// The text a folder was refused with, or "accepted".
std::string refusal(const std::expected<void, std::string>& checked) {
  // A folder wrongly let through shows up as "accepted" against the expected refusal text, which
  // makes the failure readable.
  return checked ? "accepted" : checked.error();
}

TEST(SyncFolderSettingWindows, KeepsLettersOutsideTheAnsiCodePage) {
  auto scratch = platform::PrivateFolder::create(platform::temp_folder(), "porvik-settings");
  ASSERT_TRUE(scratch) << scratch.error();
  test::TestApp app;
  Library lib;
  lib.settings_path = scratch->path() / "settings.json";

  const std::string folder = "C:\\Users\\Zo\xC3\xAB\\Sounds \xE2\x80\x99n \xE5\xA3\xB0";  // Zoë, ’, 声
  // Built from a wide literal because a path made from the narrow string would be read in the ANSI
  // code page.
  const fs::path wide_folder(L"C:\\Users\\Zo\u00EB\\Sounds \u2019n \u58F0");
  // One call has three effects, each checked below: the settings file is written, the library's
  // folder changes and the app is granted the folder.
  ASSERT_TRUE(set_sync_folder(lib, app, folder));
  // The match is exact: backslashes are doubled for JSON, the other letters stay as plain UTF-8,
  // and there is no spacing or final newline.
  EXPECT_EQ(*read_file(lib.settings_path),
            "{\"folder\":\"C:\\\\Users\\\\Zo\xC3\xAB\\\\Sounds \xE2\x80\x99n \xE5\xA3\xB0\"}");
  EXPECT_EQ(sync_settings_folder(lib), folder);
  EXPECT_EQ(lib.folder.copy().wstring(), wide_folder.wstring());
  EXPECT_EQ(app.grants().back().wstring(), wide_folder.wstring());
  EXPECT_EQ(load_sync_folder(lib.settings_path).wstring(), wide_folder.wstring());
  EXPECT_EQ(settings_json(wide_folder), *read_file(lib.settings_path));
}

TEST(SyncFolderSettingWindows, RefusesTopsOfDrivesAndSharesRelativePathsAndTheProfile) {
  auto scratch = platform::PrivateFolder::create(platform::temp_folder(), "porvik-settings");
  ASSERT_TRUE(scratch) << scratch.error();
  test::TestApp app;
  Library lib;
  lib.settings_path = scratch->path() / "settings.json";
  // The real profile of the user running the test, so the last two cases are built at run time.
  const std::string profile = path_to_utf8(platform::profile_folder().value());
  struct Case {
    std::string folder;
    const char* text;
  } cases[] = {
      {"", kSyncFolderEmptyText},
      {"C:\\", kSyncFolderTopText},
      {"c:/", kSyncFolderTopText},
      {"C:\\Windows\\..", kSyncFolderTopText},
      {"\\", kSyncFolderTopText},
      {"\\\\", kSyncFolderTopText},
      {"\\\\server\\share", kSyncFolderTopText},
      {"\\\\server\\share\\", kSyncFolderTopText},
      {"\\\\server", kSyncFolderTopText},
      {"//server/share/Sounds/..", kSyncFolderTopText},
      {"C:foo", kSyncFolderRelativeText},
      {"C:", kSyncFolderRelativeText},
      {"Sounds", kSyncFolderRelativeText},
      {"\\Sounds", kSyncFolderRelativeText},
      {profile, kSyncFolderHomeText},
      {profile + "\\", kSyncFolderHomeText},
  };
  // Folders are judged after ".." is worked out: C:\Windows\.. is the top of C:. C:foo depends on
  // that drive's current folder and \Sounds on the current drive, so both count as relative. A
  // closing backslash does not hide the profile.
  for (const Case& c : cases) {
    EXPECT_EQ(refusal(set_sync_folder(lib, app, c.folder)), c.text) << c.folder;
  }
  // The same library and app served every case, so these two checks show that no refusal saved a
  // setting or granted a folder.
  EXPECT_FALSE(fs::exists(lib.settings_path));
  EXPECT_TRUE(app.grants().empty());
  // One level below a drive or share is enough, with either kind of slash. These go through the
  // check alone, so nothing is saved.
  for (const char* fine : {"D:\\Sounds", "\\\\server\\share\\Sounds", "//server/share/Sounds"}) {
    EXPECT_TRUE(check_sync_folder(fine)) << fine;
  }
}

}  // namespace
}  // namespace porvik

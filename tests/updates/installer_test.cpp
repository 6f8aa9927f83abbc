/*
 * Tests an update from the downloaded bytes to the replaced program folder: telling installer
 * kinds apart, building the command lines for Windows installers, reading and unpacking zip
 * archives, and swapping a Linux program folder. The command line tests compare values and start
 * no program. The unpacking tests write into a temporary folder, and LinuxInstallTest sets up an
 * installed program, writes an archive to disk and hands it to install_release. Archives are built
 * in memory by make_zip, which lets a case carry a single flaw and then check both the error text
 * and that nothing on disk changed.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>

#include "platform/files.h"
#include "support/temp_profile.h"
#include "updates/install_marker.h"
#include "updates/install_release.h"
#include "updates/installer_archive.h"
#include "updates/installer_kind.h"
#include "updates/installer_launch.h"
#include "updates/linux/release_files_linux.h"
#include "updates/zip_builder.h"

namespace porvik::platform {
namespace {

namespace fs = std::filesystem;
using test::make_zip;
using test::make_zip_claiming;
using test::ZipEntry;

// An unreadable file becomes a text that no expected content equals, so the comparison fails with
// a message instead of the test using an empty result.
std::string read(const fs::path& path) {
  return read_file(path).value_or("<unreadable>");
}

std::vector<std::string> listing(const fs::path& folder) {
  std::vector<std::string> names;
  // The iterator does not descend into links to folders, so nothing outside the folder is listed.
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    // Lexically: a link is listed under its own name, not its target's.
    names.push_back(entry.path().lexically_relative(folder).string() + (entry.is_directory() ? "/" : ""));
  }
  // The order of a directory walk is unspecified. Sorting is by byte value, which puts capital
  // letters before small ones in the expected lists.
  std::sort(names.begin(), names.end());
  return names;
}

TEST(InstallerKindTest, JudgesByFirstBytes) {
  using K = InstallerKind;
  // "PK" alone does not decide: PK 01 02 is refused while the other three pairs are taken. "M" and
  // the empty string are shorter than a signature and must give no kind. The second case passes
  // its length, because a plain literal would end at its zero byte.
  const std::pair<std::string, std::optional<K>> cases[] = {
      {"MZ\x90\x00", K::SetupProgram},
      {std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1\x00", 9), K::WindowsInstaller},
      {"PK\x03\x04rest", K::Zip},
      {"PK\x05\x06", K::Zip},
      {"PK\x07\x08", K::Zip},
      {"PK\x01\x02", std::nullopt},
      {"%PDF-1.7", std::nullopt},
      {"M", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [bytes, kind] : cases) EXPECT_EQ(installer_kind_of(bytes), kind) << bytes;
}

TEST(InstallerLaunchTest, SetupProgramInPassiveUpdateMode) {
  const auto plain = setup_program_launch("C:\\Temp\\u\\setup.exe", InstallMode::Passive, {}, {});
  EXPECT_EQ(plain.program, "C:\\Temp\\u\\setup.exe");
  // /ARGS is there even with nothing to pass on to the program.
  EXPECT_EQ(plain.arguments, (std::vector<std::string>{"/P", "/UPDATE", "/R", "/ARGS"}));
  EXPECT_EQ(joined_arguments(plain.arguments), "/P /UPDATE /R /ARGS");

  // The third argument goes to the program after /ARGS, the fourth is extra text for the installer
  // and comes last. Only arguments that need it are quoted: --tray stays bare, My Sounds gets
  // quotes for its space, and quotes inside an argument get a backslash.
  const auto with_args =
      setup_program_launch("s.exe", InstallMode::Passive, {"--tray", "My Sounds", "say \"hi\""}, {"/D=x"});
  EXPECT_EQ(joined_arguments(with_args.arguments),
            R"(/P /UPDATE /R /ARGS --tray "My Sounds" "say \"hi\"" /D=x)");

  // The mode decides the flags: Passive gives /P and /R, Quiet gives /S and /R, and BasicUi gives
  // neither a mode flag nor /R.
  EXPECT_EQ(joined_arguments(setup_program_launch("s.exe", InstallMode::Quiet, {}, {}).arguments),
            "/S /UPDATE /R /ARGS");
  EXPECT_EQ(joined_arguments(setup_program_launch("s.exe", InstallMode::BasicUi, {}, {}).arguments),
            "/UPDATE /ARGS");
}

TEST(InstallerLaunchTest, WindowsInstallerPackageThroughMsiexec) {
  // With the Windows folder known, msiexec is named by its full path; without it, as in the second
  // launch below, only by its file name, which leaves finding it to the system.
  const auto launch = msi_launch("C:\\Users\\Jo Do\\AppData\\Local\\Temp\\u\\p.msi", InstallMode::Passive,
                                 {"--tray", "a b"}, {}, std::string_view("C:\\Windows"));
  EXPECT_EQ(launch.program, "C:\\Windows\\System32\\msiexec.exe");
  // All program arguments travel inside one property value, so quotes in them are doubled and not
  // escaped with a backslash: --tray "a b" becomes "--tray ""a b""". The package path is quoted
  // for the space in it.
  EXPECT_EQ(joined_arguments(launch.arguments),
            R"(/i "C:\Users\Jo Do\AppData\Local\Temp\u\p.msi" /passive /promptrestart AUTOLAUNCHAPP=True )"
            R"(LAUNCHAPPARGS="--tray ""a b""")");

  const auto bare = msi_launch("p.msi", InstallMode::BasicUi, {}, {"REINSTALL=ALL"}, std::nullopt);
  EXPECT_EQ(bare.program, "msiexec.exe");
  // With no program arguments the property is still given, as an empty value. Extra installer
  // arguments go before the two launch properties.
  EXPECT_EQ(joined_arguments(bare.arguments),
            R"(/i p.msi /qb+ /promptrestart REINSTALL=ALL AUTOLAUNCHAPP=True LAUNCHAPPARGS="")");
  // Index 2 is the mode flag, after /i and the package path.
  EXPECT_EQ(msi_launch("p.msi", InstallMode::Quiet, {}, {}, std::nullopt).arguments[2], "/quiet");
}

TEST(InstallerLaunchTest, ShellExecuteReasons) {
  EXPECT_EQ(shell_execute_failure_text(0), "the system is out of memory or resources");
  EXPECT_EQ(shell_execute_failure_text(26), "a sharing violation occurred");
  EXPECT_EQ(shell_execute_failure_text(29), "the DDE transaction failed");
  EXPECT_EQ(shell_execute_failure_text(31), "no application is associated with the installer");
  EXPECT_EQ(shell_execute_failure_text(32), "the specified DLL was not found");
  // A code without a text of its own falls back to a general one that carries the number.
  EXPECT_EQ(shell_execute_failure_text(17), "the installer could not be started (error 17)");
}

class UnpackTest : public ::testing::Test {
 protected:
  UnpackTest() { fs::create_directories(target_); }
  test::TempProfile profile_;
  // Built from profile_, so it has to stay declared after it.
  fs::path target_ = profile_.root() / "target";
};

TEST_F(UnpackTest, UnpacksFilesFoldersAndModes) {
  // The third field is a Unix mode in octal with the file type in its upper digits: 0100755 is a
  // runnable regular file, 040755 a folder. Entries without one must come out as 0644. lib/deep/
  // has no entry of its own, so unpacking has to create the parents of x.bin.
  const auto archive = make_zip({{"porvik", "#!/bin/sh\n", 0100755},
                                 {"resources/", "", 040755},
                                 {"resources/page.txt", "page"},
                                 {"lib/deep/x.bin", std::string("\0\1\2", 3)}});
  ASSERT_TRUE(unpack_zip(archive, target_));
  EXPECT_EQ(listing(target_), (std::vector<std::string>{"lib/", "lib/deep/", "lib/deep/x.bin", "porvik",
                                                        "resources/", "resources/page.txt"}));
  EXPECT_EQ(read(target_ / "resources/page.txt"), "page");
  // The length is given because the content starts with a zero byte, which would end a plain
  // literal at once.
  EXPECT_EQ(read(target_ / "lib/deep/x.bin"), std::string("\0\1\2", 3));
  struct stat info{};
  ASSERT_EQ(::stat((target_ / "porvik").c_str(), &info), 0);
  // The mask drops the file type bits and keeps the permissions.
  EXPECT_EQ(info.st_mode & 0777, 0755u);
  ASSERT_EQ(::stat((target_ / "resources/page.txt").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0644u);
}

TEST_F(UnpackTest, RefusesEntriesThatCouldEscapeBeforeWritingAnything) {
  // Backslashes and drive letters are refused on Linux too, and so is the empty part in a//b. In
  // the last case 0120777 marks a symbolic link, whose content is the path it points to.
  const std::pair<ZipEntry, std::string> cases[] = {
      {{"../evil", "x"}, "the release archive holds an unsafe entry name `../evil`"},
      {{"a/../../evil", "x"}, "the release archive holds an unsafe entry name `a/../../evil`"},
      {{"/etc/evil", "x"}, "the release archive holds an unsafe entry name `/etc/evil`"},
      {{"..\\evil", "x"}, "the release archive holds an unsafe entry name `..\\evil`"},
      {{"C:/evil", "x"}, "the release archive holds an unsafe entry name `C:/evil`"},
      {{"a//b", "x"}, "the release archive holds an unsafe entry name `a//b`"},
      {{"link", "/etc", 0120777}, "the release archive holds a symbolic link `link`"},
  };
  for (const auto& [bad, error] : cases) {
    // A good entry comes first, so code that checked names while unpacking would leave first.txt
    // behind. The empty target afterwards shows that the names are checked before the first write.
    const auto archive = make_zip({{"first.txt", "written first?"}, bad});
    auto unpacked = unpack_zip(archive, target_);
    ASSERT_FALSE(unpacked) << bad.name;
    EXPECT_EQ(unpacked.error(), error);
    EXPECT_TRUE(fs::is_empty(target_)) << bad.name;
  }
  // Where both ../evil and a/../../evil would have landed, one level above the target.
  EXPECT_FALSE(fs::exists(profile_.root() / "evil"));

  // libzip will not write a name twice; rename the second entry in the finished bytes instead.
  std::string twice_zip = make_zip({{"dup1", "1"}, {"dup2", "2"}});
  // A zip stores each name in the entry's own header and again in the central directory, so all
  // occurrences are changed. The new name has the same length, which keeps the offsets in the
  // archive right.
  for (auto at = twice_zip.find("dup2"); at != std::string::npos; at = twice_zip.find("dup2"))
    twice_zip[at + 3] = '1';
  auto twice = unpack_zip(twice_zip, target_);
  ASSERT_FALSE(twice);
  EXPECT_EQ(twice.error(), "the release archive cannot be read: File already exists");
  EXPECT_TRUE(fs::is_empty(target_));
  // The first bytes pass for a zip, but no archive follows them.
  EXPECT_FALSE(unpack_zip("PK\x03\x04 but broken", target_));
}

TEST_F(UnpackTest, ReadsTheInstallerOutOfAnArchive) {
  // Two members satisfy the test below; the one that comes first in the archive is returned, under
  // its full name with the folder.
  const auto archive = make_zip({{"readme.txt", "r"}, {"sub/Setup.EXE", "MZ..."}, {"other.msi", "x"}});
  auto member =
      read_zip_member(archive, [](std::string_view n) { return n.ends_with(".EXE") || n.ends_with(".msi"); });
  ASSERT_TRUE(member) << member.error();
  EXPECT_EQ(member->name, "sub/Setup.EXE");
  EXPECT_EQ(member->bytes, "MZ...");
  EXPECT_EQ(read_zip_member(archive, [](std::string_view) { return false; }).error(),
            "the release archive holds no installer");
}

TEST_F(UnpackTest, AMemberIsReadForWhatItHoldsNotForWhatItsHeadersClaim) {
  auto any = [](std::string_view) { return true; };
  // The member holds no bytes, so a claimed size of 0 is true and reading it succeeds with empty
  // content.
  auto honest = read_zip_member(make_zip_claiming("Setup.exe", 0), any);
  ASSERT_TRUE(honest) << honest.error();
  EXPECT_EQ(honest->bytes, "");
  // Claims far beyond any memory: refused once the member's bytes run out, nothing set aside first.
  for (const std::uint64_t claimed : {std::uint64_t{1} << 40, ~std::uint64_t{0} - 1}) {
    // The claims are 2^40 bytes, one TiB, and 2^64 - 2. Reserving memory by the header would fail
    // before the missing bytes were noticed and would not give this error.
    auto claiming = read_zip_member(make_zip_claiming("Setup.exe", claimed), any);
    ASSERT_FALSE(claiming) << claimed;
    EXPECT_EQ(claiming.error(), "the release archive cannot be read: Zip archive inconsistent") << claimed;
  }
}

// The Linux installation swaps a whole program folder; the test's folder stands in for it.
class LinuxInstallTest : public ::testing::Test {
 protected:
  LinuxInstallTest() {
    fs::create_directories(folder_ / "resources");
    // EXPECT and not ASSERT: a fatal GoogleTest assertion returns from its function, which a
    // constructor does not allow.
    EXPECT_TRUE(write_file_atomic(folder_ / "porvik", "old program"));
    EXPECT_TRUE(write_file_atomic(folder_ / "resources/old.txt", "old"));
    EXPECT_TRUE(write_file_atomic(folder_ / std::string(kInstallMarkerName), kSelfUpdatingMarker));
    fs::permissions(folder_ / "porvik", fs::perms::owner_all);
    // As an earlier update left it: the list of what that release brought.
    EXPECT_TRUE(record_release_files(folder_));
  }

  // Installs a release whose archive is `bytes`, from a downloaded file as the update check does.
  std::expected<void, std::string> install(const std::string& bytes) {
    // Kept outside opt, so the download does not count as a leftover beside the program folder.
    const fs::path file = profile_.root() / "release.download";
    EXPECT_TRUE(write_file_atomic(file, bytes));
    return install_release(file, target_);
  }

  // The program folder and nothing else beside it: no staging or old folder is left behind.
  void expect_only_program_folder() {
    std::vector<std::string> siblings;
    for (const auto& e : fs::directory_iterator(parent_)) siblings.push_back(e.path().filename().string());
    EXPECT_EQ(siblings, std::vector<std::string>{"app"});
  }

  // Compares the whole listing and not just the program, so a stray file or a lost marker shows
  // too. The text names the case that failed.
  void expect_untouched(const std::string& what) {
    EXPECT_EQ(read(folder_ / "porvik"), "old program") << what;
    EXPECT_EQ(listing(folder_),
              (std::vector<std::string>{std::string(kReleaseFilesName), std::string(kInstallMarkerName),
                                        "porvik", "resources/", "resources/old.txt"}))
        << what;
    expect_only_program_folder();
  }

  // The marker entry a release must carry to be installed; a case that leaves it out or changes it
  // expects a refusal.
  static ZipEntry marker() { return {std::string(kInstallMarkerName), std::string(kSelfUpdatingMarker)}; }

  test::TempProfile profile_;
  // A folder of its own around the program folder, so that anything left beside app is easy to
  // spot. Each member here is built from the ones above it, so their order matters.
  fs::path parent_ = profile_.root() / "opt";
  fs::path folder_ = parent_ / "app";
  // Names the program file, not its folder; the folder to be replaced is the one that holds it.
  InstallTarget target_{folder_ / "porvik"};
};

TEST_F(LinuxInstallTest, SwapsTheNewFolderIn) {
  // This release has no resources/old.txt. The fixture's list names that file as the old
  // release's, so it is not carried over.
  auto installed =
      install(make_zip({{"porvik", "new program", 0100755}, {"resources/new.txt", "new"}, marker()}));
  ASSERT_TRUE(installed) << installed.error();
  EXPECT_EQ(listing(folder_),
            (std::vector<std::string>{std::string(kReleaseFilesName), std::string(kInstallMarkerName),
                                      "porvik", "resources/", "resources/new.txt"}));
  // The list is checked byte for byte: names in sorted order, folders with a slash, and a zero
  // byte after each name, which no file name can contain. The list does not name itself.
  EXPECT_EQ(read(folder_ / "porvik"), "new program");
  // The new folder lists what this release brought, for the next update.
  EXPECT_EQ(read(folder_ / std::string(kReleaseFilesName)), std::string(kInstallMarkerName) + '\0' +
                                                                "porvik" + '\0' + "resources/" + '\0' +
                                                                "resources/new.txt" + '\0');
  expect_only_program_folder();
}

// What the running release did not bring is the user's (or another tool's): it moves into the new
// folder, links as links and never followed, and a file where the new release puts one of its own
// keeps a name beside it. What the old release brought and the new one does not is gone.
TEST_F(LinuxInstallTest, TheUsersFilesAreCarriedIntoTheNewFolder) {
  // Outside the program folder and reached from it by a link. Its content is checked at the end to
  // show that nothing was written through the link.
  const fs::path elsewhere = profile_.root() / "elsewhere.conf";
  ASSERT_TRUE(write_file_atomic(elsewhere, "outside"));
  ASSERT_TRUE(write_file_atomic(folder_ / "notes.txt", "the user's own"));
  fs::create_directories(folder_ / "presets/warm");
  ASSERT_TRUE(write_file_atomic(folder_ / "presets/warm/pad.json", "{}"));
  // Folders are not taken as a whole: resources/ is on the old list, but this file is not, so it
  // counts as the user's.
  ASSERT_TRUE(write_file_atomic(folder_ / "resources/user.txt", "mine, in the release's folder"));
  // Not on the old release's list, so it is the user's although the new release brings a file of
  // the same name. The release's file takes the name and this one becomes VERSION.kept.
  ASSERT_TRUE(write_file_atomic(folder_ / "VERSION", "the user's VERSION"));
  fs::create_symlink(elsewhere, folder_ / "porvik.conf");

  auto installed = install(make_zip(
      {{"porvik", "new program", 0100755}, {"resources/new.txt", "new"}, {"VERSION", "0.3.0"}, marker()}));
  ASSERT_TRUE(installed) << installed.error();
  EXPECT_EQ(listing(folder_),
            (std::vector<std::string>{"VERSION", "VERSION.kept", std::string(kReleaseFilesName),
                                      std::string(kInstallMarkerName), "notes.txt", "porvik", "porvik.conf",
                                      "presets/", "presets/warm/", "presets/warm/pad.json", "resources/",
                                      "resources/new.txt", "resources/user.txt"}));
  EXPECT_EQ(read(folder_ / "porvik"), "new program");
  EXPECT_EQ(read(folder_ / "VERSION"), "0.3.0");
  EXPECT_EQ(read(folder_ / "VERSION.kept"), "the user's VERSION");
  EXPECT_EQ(read(folder_ / "notes.txt"), "the user's own");
  EXPECT_EQ(read(folder_ / "presets/warm/pad.json"), "{}");
  EXPECT_EQ(read(folder_ / "resources/user.txt"), "mine, in the release's folder");
  ASSERT_TRUE(fs::is_symlink(folder_ / "porvik.conf"));
  // The link has to keep its target as written, not become a copy of the file it points to.
  EXPECT_EQ(fs::read_symlink(folder_ / "porvik.conf"), elsewhere);
  EXPECT_EQ(read(elsewhere), "outside");
  // The list names the release's files only.
  EXPECT_EQ(read(folder_ / std::string(kReleaseFilesName)),
            std::string("VERSION") + '\0' + std::string(kInstallMarkerName) + '\0' + "porvik" + '\0' +
                "resources/" + '\0' + "resources/new.txt" + '\0');
  expect_only_program_folder();

  // The next update knows them apart as well: the user's files move again, the release's do not.
  installed = install(make_zip({{"porvik", "newer program", 0100755}, marker()}));
  ASSERT_TRUE(installed) << installed.error();
  EXPECT_EQ(listing(folder_),
            (std::vector<std::string>{"VERSION.kept", std::string(kReleaseFilesName),
                                      std::string(kInstallMarkerName), "notes.txt", "porvik", "porvik.conf",
                                      "presets/", "presets/warm/", "presets/warm/pad.json", "resources/",
                                      "resources/user.txt"}));
  expect_only_program_folder();
}

// A folder installed by hand from a release archive has no list: only what the new release brings
// again at the same place counts as the old release's, and everything else is carried over.
TEST_F(LinuxInstallTest, AFolderWithoutAListKeepsAllTheNewReleaseDoesNotReplace) {
  fs::remove(folder_ / std::string(kReleaseFilesName));
  ASSERT_TRUE(write_file_atomic(folder_ / "notes.txt", "the user's own"));
  auto installed =
      install(make_zip({{"porvik", "new program", 0100755}, {"resources/new.txt", "new"}, marker()}));
  ASSERT_TRUE(installed) << installed.error();
  // resources/old.txt stays although an earlier release brought it, since nothing records that any
  // more. The program and the marker are replaced without .kept copies, because the new release
  // brings them at the same place.
  EXPECT_EQ(
      listing(folder_),
      (std::vector<std::string>{std::string(kReleaseFilesName), std::string(kInstallMarkerName), "notes.txt",
                                "porvik", "resources/", "resources/new.txt", "resources/old.txt"}));
  EXPECT_EQ(read(folder_ / "porvik"), "new program");
  EXPECT_EQ(read(folder_ / "notes.txt"), "the user's own");
  expect_only_program_folder();
}

TEST_F(LinuxInstallTest, FailuresLeaveTheProgramUntouched) {
  // A Windows setup program is a known kind, yet it gets the same refusal as a PDF here. A program
  // without the execute bit counts as no program, and a marker for packaged installs counts as no
  // install marker.
  const std::pair<std::string, std::string> cases[] = {
      {"%PDF-1.7 not an installer", "The download is not a known kind of installer."},
      {"MZ a Windows setup program", "The download is not a known kind of installer."},
      {make_zip({{"other", "x", 0100755}, marker()}), "the release archive holds no program `porvik`"},
      {make_zip({{"porvik", "not runnable", 0100644}, marker()}),
       "the release archive holds no program `porvik`"},
      {make_zip({{"porvik", "x", 0100755}, marker(), {"../escape", "x"}}),
       "the release archive holds an unsafe entry name `../escape`"},
      {make_zip({{"porvik", "x", 0100755}}), "the release archive holds no install marker"},
      {make_zip({{"porvik", "x", 0100755}, {std::string(kInstallMarkerName), std::string(kPackagedMarker)}}),
       "the release archive holds no install marker"},
  };
  for (const auto& [bytes, error] : cases) {
    auto installed = install(bytes);
    ASSERT_FALSE(installed);
    EXPECT_EQ(installed.error(), error);
    // The cases share one program folder, so checking it after each one also makes sure that the
    // next starts from the same state.
    expect_untouched(error);
  }
}

// A folder that is not provably the product's own is never replaced, whatever the release: the
// program may sit among other files (~/.local/bin), or belong to the package manager.
TEST_F(LinuxInstallTest, OnlyAFolderMarkedAsTheProductsOwnAndSelfUpdatingIsReplaced) {
  const fs::path marker_file = folder_ / std::string(kInstallMarkerName);
  // An empty marker means that the file is absent, which is not the same as a file with nothing in
  // it.
  const struct {
    const char* name;
    std::optional<std::string> marker;
    UpdateRoute route;
  } cases[] = {
      {"self", std::string(kSelfUpdatingMarker), UpdateRoute::Self},
      {"package", std::string(kPackagedMarker), UpdateRoute::PackageManager},
      {"no marker", std::nullopt, UpdateRoute::Manual},
      {"another product", R"({"product":"com.example.other","updates":"self"})", UpdateRoute::Manual},
      {"another way", R"({"product":"com.velmora.porvik","updates":"never"})", UpdateRoute::Manual},
      {"not JSON", "self", UpdateRoute::Manual},
      {"not an object", R"(["com.velmora.porvik","self"])", UpdateRoute::Manual},
      {"too long", std::string(kSelfUpdatingMarker) + std::string(5000, ' '), UpdateRoute::Manual},
  };
  // In the "too long" case the marker is followed by 5000 spaces, which JSON permits, so it is the
  // length that rules it out.
  for (const auto& c : cases) {
    if (c.marker) {
      ASSERT_TRUE(write_file_atomic(marker_file, *c.marker));
    } else {
      fs::remove(marker_file);
    }
    EXPECT_EQ(update_route(target_), c.route) << c.name;
  }

  // A marker reached through a link is none, wherever the link points (it could lend any folder the
  // marker of one that is the product's own), and neither is a FIFO or a folder of that name: no
  // self-update, nothing swapped in.
  const fs::path real_marker = profile_.root() / "marker-elsewhere";
  ASSERT_TRUE(write_file_atomic(real_marker, kSelfUpdatingMarker));
  // Each lambda puts something other than a regular file at the marker's path. Opening a FIFO for
  // reading normally waits for a writer, so a check that simply opened the marker would hang on
  // the second one.
  const std::pair<const char*, std::function<void()>> planted[] = {
      {"a link", [&] { fs::create_symlink(real_marker, marker_file); }},
      {"a FIFO", [&] { ASSERT_EQ(::mkfifo(marker_file.c_str(), 0600), 0); }},
      {"a folder", [&] { fs::create_directory(marker_file); }},
  };
  for (const auto& [name, plant] : planted) {
    // Clears what the previous round planted. remove deletes a link and not its target, and it
    // also takes a FIFO or an empty folder.
    fs::remove(marker_file);
    plant();
    EXPECT_EQ(update_route(target_), UpdateRoute::Manual) << name;
    // The archive itself is in order and carries the right marker, so the refusal can only come
    // from the folder already installed.
    auto refused = install(make_zip({{"porvik", "new program", 0100755}, marker()}));
    ASSERT_FALSE(refused) << name;
    EXPECT_EQ(refused.error(), "`" + folder_.string() + "` is not a folder this program may replace") << name;
    EXPECT_EQ(read(folder_ / "porvik"), "old program") << name;
    expect_only_program_folder();
  }
  // Neither removing the link nor the refused installs may have touched the file it pointed to.
  EXPECT_EQ(read(real_marker), kSelfUpdatingMarker);

  // Beside a foreign file, with no marker: the file survives, nothing is swapped in.
  fs::remove(marker_file);
  ASSERT_TRUE(write_file_atomic(folder_ / "notes.txt", "the user's own"));
  // The release's own marker does not make up for the one missing from the installed folder.
  auto installed = install(make_zip({{"porvik", "new program", 0100755}, marker()}));
  ASSERT_FALSE(installed);
  EXPECT_EQ(read(folder_ / "notes.txt"), "the user's own");
  EXPECT_EQ(read(folder_ / "porvik"), "old program");
  expect_only_program_folder();
}

}  // namespace
}  // namespace porvik::platform

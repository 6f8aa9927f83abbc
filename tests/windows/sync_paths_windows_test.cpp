// Windows path rules of the sync: paths in their \\?\ form, files past 260 characters, names NTFS
// upper-cases alike planned as one file, and names Windows keeps for devices refused before anything
// is written.
#include <windows.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/files_contract.h"
#include "platform/private_files.h"
#include "platform/process.h"
#include "platform/windows/long_path.h"
#include "store/database.h"
#include "sync/download.h"
#include "sync/hashing.h"
#include "sync/plan.h"
#include "sync/plan_paths.h"

namespace porvik {
namespace {

namespace fs = std::filesystem;

// The first call returns the size needed with the NUL, the second the length without it, so the
// resize drops the terminator: for C:\Work, 8 and then 7.
std::wstring current_folder() {
  std::wstring text(::GetCurrentDirectoryW(0, nullptr), L'\0');
  text.resize(::GetCurrentDirectoryW(static_cast<DWORD>(text.size()), text.data()));
  return text;
}

// Removes a folder with everything in it. std::filesystem's remove_all cannot: MinGW's libstdc++ lists
// a folder through a call that stops at 260 characters, with or without the \\?\ form.
void remove_tree(const fs::path& folder) {
  // Works depth first, because RemoveDirectoryW takes only an empty folder. A folder that cannot
  // be listed goes straight to that last call. Failures are not reported, so a caller that cares
  // has to look afterwards.
  WIN32_FIND_DATAW entry;
  const HANDLE find = ::FindFirstFileW(platform::long_path(folder / L"*").c_str(), &entry);
  if (find != INVALID_HANDLE_VALUE) {
    do {
      const std::wstring name = entry.cFileName;
      // Every listing can hold these two; following them would recurse into the same folder or
      // climb into its parent.
      if (name == L"." || name == L"..") continue;
      if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        remove_tree(folder / name);
      } else {
        ::DeleteFileW(platform::long_path(folder / name).c_str());
      }
    } while (::FindNextFileW(find, &entry));
    ::FindClose(find);
  }
  ::RemoveDirectoryW(platform::long_path(folder).c_str());
}

// A manifest entry whose size and hash agree with each other: both describe the four bytes "xxxx".
// Tests with other content must set the hash themselves.
ManifestFile sound(std::string id, std::string pack, std::string path) {
  ManifestFile f;
  f.sample_id = std::move(id);
  f.pack_code = std::move(pack);
  f.path = std::move(path);
  // Reads `f.sample_id`, since `id` has already been moved from.
  f.name = "Sound " + f.sample_id;
  f.type = "LOOP";
  f.instrument = "Drums";
  f.bytes = 4;
  f.sha256 = sha256_hex("xxxx");
  return f;
}

// Gives each test a private scratch folder and, inside it, the path of a sync folder that is named
// but not created. A test that needs it on disk makes it, and one that expects no writes can check
// that it is still missing.
class WindowsSyncPaths : public ::testing::Test {
 protected:
  void SetUp() override {
    auto made = platform::PrivateFolder::create(platform::temp_folder(), "porvik-paths");
    ASSERT_TRUE(made) << made.error();
    scratch.emplace(std::move(*made));
    folder = scratch->path() / L"Velmora";
  }

  std::optional<platform::PrivateFolder> scratch;
  fs::path folder;
};

TEST(WindowsLongPath, IsTheWholePathMarkedToBeTakenAsItIs) {
  struct Case {
    std::wstring path;
    std::wstring expected;
  };
  const Case cases[] = {
      {LR"(C:\Velmora\PK01\Kick.wav)", LR"(\\?\C:\Velmora\PK01\Kick.wav)"},
      // The system's own reading first: the \\?\ form would take / and ".." as parts of names.
      {LR"(C:/Velmora/PK01/./Drums/../Kick.wav)", LR"(\\?\C:\Velmora\PK01\Kick.wav)"},
      {LR"(C:\Velmora\PK01\Kick.wav. .)", LR"(\\?\C:\Velmora\PK01\Kick.wav)"},
      {LR"(\\server\share\PK01\Kick.wav)", LR"(\\?\UNC\server\share\PK01\Kick.wav)"},
      {LR"(\\?\C:\Velmora\..\Kick.wav)", LR"(\\?\C:\Velmora\..\Kick.wav)"},
      {LR"(\\.\pipe\porvik)", LR"(\\.\pipe\porvik)"},
      {L"", L""},
      {LR"(PK01\Kick.wav)", LR"(\\?\)" + current_folder() + LR"(\PK01\Kick.wav)"},
  };
  for (const auto& c : cases) EXPECT_EQ(platform::long_path(c.path), c.expected) << fs::path(c.path).string();
  EXPECT_EQ(system_path(fs::path(LR"(C:\Velmora)")).native(), LR"(\\?\C:\Velmora)");
}

TEST_F(WindowsSyncPaths, FilesPastTheLengthLimitAreWrittenLookedAtHashedAndDeleted) {
  fs::path deep = folder;
  // The parts come to 101, 99 and 99 characters, so the path passes 260 wherever the temporary
  // folder is, while each name stays under the 255 that NTFS allows.
  for (const wchar_t* part : {L"Long folder", L"of sounds", L"kept deep"})
    deep /= part + std::wstring(90, L'x');
  ASSERT_GT(deep.native().size(), static_cast<std::size_t>(MAX_PATH));
  ASSERT_TRUE(fs::create_directories(system_path(deep)));

  // These checks have to run first: they leave the out.wav that is hashed, recorded and deleted
  // below, as nothing else in this test writes it.
  test::check_file_helpers(deep);
  test::check_file_stamper(deep);
  EXPECT_EQ(sha256_file(deep / "out.wav"), sha256_hex("first half, second half"));

  // A sound that left the library: its file, still the one verified, is deleted where the index
  // recorded it.
  auto db = open_library_db(scratch->path(), scratch->path());
  ASSERT_TRUE(db) << db.error();
  ManifestFile gone = sound("gone", "PK01", "Kick.wav");
  // Replaces the hash of "xxxx" with that of the real content, so the recorded file and the one on
  // disk agree.
  gone.sha256 = sha256_hex("first half, second half");
  (*db)->record_file(gone, path_text(deep / "out.wav"));
  // An empty manifest makes the recorded file one that has left the library. Planning does the
  // deletion itself: the file is gone right after this call, with no separate step.
  const SyncPlan plan = plan_sync(Manifest{}, folder, (*db)->known_files().value(), **db);
  EXPECT_EQ(plan.removed, 1u);
  EXPECT_FALSE(file_stamp(deep / "out.wav"));
  remove_tree(folder);
  EXPECT_FALSE(file_stamp(folder));
}

TEST_F(WindowsSyncPaths, NamesNtfsUpperCasesAlikeArePlannedAsOneFile) {
  auto db = open_library_db(scratch->path(), scratch->path());
  ASSERT_TRUE(db) << db.error();
  // Order matters: of names that fold to one, the first is fetched and later ones refused. Both
  // sigmas become Σ, ı and i become I, ſ and s become S, and pk01 equals PK01. ß stays itself, so
  // both spellings of Strasse are kept. Its literal is split because the hex escape would
  // otherwise swallow the e.
  std::vector<ManifestFile> files = {
      sound("sigma", "PK01", "Bass \xCF\x83.wav"),        // σ
      sound("final-sigma", "PK01", "Bass \xCF\x82.wav"),  // ς
      sound("dotless", "PK01", "Kick \xC4\xB1.wav"),      // ı
      sound("dotted", "PK01", "KICK i.wav"),
      sound("long-s", "pk01", "\xC5\xBFnare.wav"),  // ſ
      sound("s", "PK01", "snare.wav"),
      sound("sharp-s", "PK01",
            "Stra\xC3\x9F"
            "e.wav"),  // ß: not ss
      sound("double-s", "PK01", "Strasse.wav"),
  };
  const SyncPlan plan = plan_sync(Manifest{std::move(files)}, folder, (*db)->known_files().value(), **db);
  std::vector<std::string> fetched, refused;
  for (const auto& f : plan.to_download) fetched.push_back(f.sample_id);
  for (const auto& r : plan.refused) {
    refused.push_back(r.file.sample_id);
    EXPECT_EQ(r.message, kSameDestinationText);
  }
  // Eight entries give five downloads and three refusals, both in manifest order.
  EXPECT_EQ(fetched, (std::vector<std::string>{"sigma", "dotless", "long-s", "sharp-s", "double-s"}));
  EXPECT_EQ(refused, (std::vector<std::string>{"final-sigma", "dotted", "s"}));
}

TEST_F(WindowsSyncPaths, DeviceNamesAndColonsAreRefusedBeforeAnythingIsWritten) {
  struct Case {
    const char* pack;
    const char* path;
    std::string_view message;
  };
  // An extension does not free a device name, nor does lower case, a subfolder, a superscript
  // digit or a space before the dot, and the pack's folder name is held to the same rule. A colon
  // would name an alternate stream of Kick.wav on NTFS.
  const Case cases[] = {
      {"PK01", "CON.wav", kDeviceNameText},         {"PK01", "Drums/nul", kDeviceNameText},
      {"aux", "Kick.wav", kDeviceNameText},         {"PK01", "com1.mid", kDeviceNameText},
      {"PK01", "LPT\xC2\xB9.wav", kDeviceNameText},  // LPT¹
      {"PK01", "Prn .wav. ", kDeviceNameText},      {"PK01", "Kick.wav:hidden", kColonText},
  };
  for (const auto& c : cases) {
    const ManifestFile file = sound("s", c.pack, c.path);
    // A link nothing answers: a job that got as far as asking would fail otherwise.
    const DownloadJob job{file, "http://127.0.0.1:9/file", destination(folder, file)};
    const auto outcome = run_job(job);
    ASSERT_FALSE(outcome) << c.path;
    EXPECT_EQ(outcome.error(), c.message) << c.path;
    // Nothing in the fixture creates the folder, so finding it would mean the job had begun to
    // write.
    EXPECT_FALSE(fs::exists(folder)) << c.path;
  }
}

}  // namespace
}  // namespace porvik

// The sync writes, continues, renames and deletes only its own files: a link below the sync folder
// where one of its files or folders goes fails that file, and what the link points at is neither
// written nor deleted, then or when the sound leaves the library. Temporary names never collide.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <random>

#include "common/json.h"
#include "platform/folder_handle_contract.h"
#include "sync/download.h"
#include "sync/plan.h"
#include "sync/plan_paths.h"
#include "sync/sync_fixture.h"
#include "sync/verify.h"

namespace porvik {
namespace {

namespace fs = std::filesystem;
using standin::FileFault;

constexpr std::string_view kLinkLine = ": refused: a link is in the way of the file";

class LinksTest : public test::SyncTest {
 protected:
  fs::path outside() const { return profile.root() / "outside"; }

  // Files outside the sync folder that links will point at.
  void plant_outside() {
    write(outside() / "file.wav", "outside bytes");
    write(outside() / "folder" / "keep.wav", "kept");
  }

  std::map<std::string, std::string> outside_now() const { return test::tree_contents(outside()); }

  static std::string noise(std::size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::string s(n, '\0');
    for (auto& c : s) c = static_cast<char>(rng());
    return s;
  }
};

TEST_F(LinksTest, ALinkWhereAFileOrFolderOfOursGoesFailsThatFileAndNothingOutsideIsTouched) {
  struct Case {
    const char* what;
    std::function<void(const fs::path& dest, const fs::path& outside)> plant;
  };
  const Case cases[] = {
      {"the temporary file",
       [](const fs::path& dest, const fs::path& out) {
         fs::create_directories(dest.parent_path());
         fs::create_symlink(out / "file.wav", part_path(dest));
       }},
      {"the destination",
       [](const fs::path& dest, const fs::path& out) {
         fs::create_directories(dest.parent_path());
         fs::create_symlink(out / "file.wav", dest);
       }},
      {"the pack folder",
       [](const fs::path& dest, const fs::path& out) {
         fs::create_directories(dest.parent_path().parent_path().parent_path());
         fs::create_directory_symlink(out / "folder", dest.parent_path().parent_path());
       }},
      {"a folder inside the pack",
       [](const fs::path& dest, const fs::path& out) {
         fs::create_directories(dest.parent_path().parent_path());
         fs::create_directory_symlink(out / "folder", dest.parent_path());
       }},
  };
  const auto victim = sound("victim", "the victim's bytes", "Loops/victim.wav");
  const auto neighbour = sound("neighbour", "the neighbour's bytes", "Loops/neighbour.wav", "PK02");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(folder);
    fs::remove_all(outside());
    plant_outside();
    c.plant(dest(victim), outside());
    const auto before = outside_now();

    set_library({victim, neighbour});
    auto result = sync();
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(result->failed, std::vector<std::string>{"Sound victim" + std::string(kLinkLine)});
    EXPECT_EQ(read(dest(neighbour)), "the neighbour's bytes");
    EXPECT_EQ(outside_now(), before);
    EXPECT_FALSE(lib->db->known_files().value().contains("victim"));

    // The sound leaves the library: the link and what it points at stay.
    set_library({neighbour});
    result = sync();
    ASSERT_TRUE(result) << result.error();
    EXPECT_TRUE(result->failed.empty());
    EXPECT_EQ(outside_now(), before);
  }
}

// The .part of a cut download is swapped for a link to a file of the same size: continuing it
// would append the rest of the sound to that file.
TEST_F(LinksTest, ALinkPlantedWhereADownloadContinuesIsNeitherReadNorAppendedTo) {
  constexpr std::size_t kSize = 2 << 20;
  const auto big = sound("big", noise(kSize, 1));
  set_library({big});
  files().set_fault("big", FileFault::CutBody);
  ASSERT_TRUE(sync());
  const fs::path part = part_path(dest(big));
  ASSERT_TRUE(fs::is_regular_file(part));
  const auto kept = fs::file_size(part);
  ASSERT_TRUE(lib->db->partial_download(path_text(part)));

  write(outside() / "file.wav", noise(kept, 2));
  fs::remove(part);
  fs::create_symlink(outside() / "file.wav", part);
  const auto before = outside_now();
  files().clear_faults();
  files().clear_events();
  auto result = sync();
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->failed, std::vector<std::string>{"Sound big" + std::string(kLinkLine)});
  EXPECT_EQ(outside_now(), before);
  for (const auto& e : files().events()) EXPECT_EQ(e.range, "") << "nothing was continued";

  set_library({});
  ASSERT_TRUE(sync());
  EXPECT_EQ(outside_now(), before);
  EXPECT_TRUE(fs::is_symlink(part));
}

// Files that were synced, and whose pack folder or file was then replaced by a link to a copy
// elsewhere: the sync neither writes through the links nor, once the sounds leave the library,
// deletes through them.
TEST_F(LinksTest, SyncedFilesReplacedByLinksAreNeitherWrittenNorDeletedThrough) {
  const auto a = sound("a", "alpha content", "Loops/a.wav");
  const auto b = sound("b", "bravo content", "Loops/b.wav", "PK02");
  set_library({a, b});
  ASSERT_TRUE(sync());
  // The pack folder moves away and a link to it takes its place; b's file becomes a link to a copy.
  fs::create_directories(outside());
  fs::rename(folder / "PK01", outside() / "moved");
  fs::create_directory_symlink(outside() / "moved", folder / "PK01");
  write(outside() / "b copy.wav", "bravo content");
  fs::remove(dest(b));
  fs::create_symlink(outside() / "b copy.wav", dest(b));
  // Changed there, so the sync would fetch them again.
  write(outside() / "moved" / "Loops" / "a.wav", "alpha, edited");
  write(outside() / "b copy.wav", "bravo, edited");
  const auto before = outside_now();

  auto result = sync();
  ASSERT_TRUE(result) << result.error();
  std::vector<std::string> failed = result->failed;
  std::sort(failed.begin(), failed.end());
  EXPECT_EQ(failed, (std::vector<std::string>{"Sound a" + std::string(kLinkLine),
                                              "Sound b" + std::string(kLinkLine)}));
  EXPECT_EQ(outside_now(), before);

  set_library({});
  result = sync();
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->removed, 2u);
  EXPECT_EQ(outside_now(), before);
  EXPECT_TRUE(lib->db->known_files().value().empty());
}

TEST_F(LinksTest, ASyncFolderThatIsALinkTheUserMadeStillSyncs) {
  const fs::path real = profile.root() / "disk" / "Sounds";
  fs::create_directories(real);
  fs::create_directory_symlink(real, folder);
  const auto a = sound("a", "alpha content"), b = sound("b", "bravo content", "Drums/b.wav", "PK02");
  set_library({a, b});
  auto result = sync();
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->downloaded, 2u);
  EXPECT_TRUE(result->failed.empty());
  EXPECT_EQ(read(real / "PK01" / "Loops" / "a.wav"), "alpha content");
  EXPECT_EQ(read(real / "PK02" / "Drums" / "b.wav"), "bravo content");

  result = sync();
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->up_to_date, 2u);

  set_library({a});
  result = sync();
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->removed, 1u);
  EXPECT_FALSE(fs::exists(real / "PK02" / "Drums" / "b.wav"));
  EXPECT_TRUE(fs::exists(real / "PK01" / "Loops" / "a.wav"));
}

// "Check files" repairs where the index has a file, reached from the sync folder like a sync's
// downloads: not through a link, and not in an earlier sync folder.
TEST_F(LinksTest, TheCheckRepairsOnlyInsideTheSyncFolderAndNeverThroughALink) {
  const auto linked = sound("linked", "linked content", "Loops/linked.wav");
  const auto missing = sound("missing", "missing content", "Loops/missing.wav", "PK02");
  const auto old = sound("old", "old content", "Loops/old.wav", "PK03");
  set_library({linked, missing, old});
  ASSERT_TRUE(sync());
  // The pack folder is now a link to a changed copy, a file is gone, and the index has one file in an
  // earlier sync folder, where it changed.
  fs::create_directories(outside());
  fs::rename(folder / "PK01", outside() / "copy");
  fs::create_directory_symlink(outside() / "copy", folder / "PK01");
  write(outside() / "copy" / "Loops" / "linked.wav", "linked, changed");
  fs::remove(dest(missing));
  const fs::path old_place = profile.root() / "OldFolder" / "PK03" / "Loops" / "old.wav";
  write(old_place, "old, changed");
  ManifestFile row;
  row.sample_id = old.sample_id;
  row.pack_code = old.pack_code;
  row.path = old.path;
  row.name = old.name;
  row.bytes = old.content->size();
  row.sha256 = old.content->sha256();
  lib->db->record_file(row, path_text(old_place));
  const auto before = outside_now();

  auto result = verify_library(*lib, app, session);
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(to_compact(result->to_json()), R"({"checked":3,"repaired":1,"failed":2,"kept":[]})");
  EXPECT_EQ(read(dest(missing)), "missing content");
  EXPECT_EQ(outside_now(), before);
  EXPECT_EQ(read(old_place), "old, changed");
  EXPECT_EQ(test::tree_contents(profile.root() / "OldFolder").size(), 3u) << "nothing was added there";
}

TEST_F(LinksTest, AnEntryWhoseFileIsAnotherEntrysTemporaryFileIsRefused) {
  const auto kick = sound("kick", "the kick", "Loops/Kick.wav");
  const auto kick_part = sound("kick-part", "not the kick", "Loops/Kick.wav.part");
  set_library({kick, kick_part});
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    auto result = sync();
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(result->failed,
              std::vector<std::string>{"Sound kick-part: " + std::string(kSameTemporaryText)});
    EXPECT_EQ(result->downloaded + result->up_to_date, 1u);
    EXPECT_EQ(read(dest(kick)), "the kick");
    EXPECT_FALSE(fs::exists(dest(kick_part)));
  }
  const auto known = lib->db->known_files().value();
  EXPECT_EQ(known.size(), 1u);
  EXPECT_EQ(known.at("kick").sha256(), kick.content->sha256());
}

}  // namespace
}  // namespace porvik

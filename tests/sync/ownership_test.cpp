// The sync destroys only what it wrote: a file found where a sound goes is adopted when it already
// holds the sound and kept under a new name when it does not, a file changed since it was verified
// outlives its sound, and the check keeps an edited file aside before repairing it.
#include "sync/ownership.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "sync/file_spot.h"
#include "sync/hashing.h"
#include "sync/plan_paths.h"
#include "sync/sync_fixture.h"
#include "sync/verify.h"

namespace porvik {
namespace {

namespace fs = std::filesystem;

class OwnershipTest : public test::SyncTest {
 protected:
  // Every sample id download links were asked for.
  std::vector<std::string> asked_links() {
    std::vector<std::string> ids;
    for (const auto& batch : batches()) ids.insert(ids.end(), batch.begin(), batch.end());
    return ids;
  }
  // What a DAW or an editor leaves: other bytes, and a later modification time.
  static void edit(const fs::path& p, const std::string& content) {
    const auto when = fs::last_write_time(p);
    write(p, content);
    fs::last_write_time(p, when + std::chrono::seconds(3));
  }
  // The same bytes, only the modification time moved: no longer as verified, though alike.
  static void touch(const fs::path& p) {
    fs::last_write_time(p, fs::last_write_time(p) - std::chrono::seconds(30));
  }
  static fs::path kept(const fs::path& p, std::uint32_t n = 1) { return kept_path(p, n); }
};

TEST(KeptNames, KeepTheExtensionAndCountUp) {
  struct Case {
    const char* name;
    std::uint32_t n;
    const char* kept;
  };
  const Case cases[] = {
      {"Kick.wav", 1, "Kick (kept 1).wav"},     {"Kick.wav", 12, "Kick (kept 12).wav"},
      {"Notes", 1, "Notes (kept 1)"},           {".hidden", 1, ".hidden (kept 1)"},
      {"Take.2.mid", 3, "Take.2 (kept 3).mid"}, {"Grüße Ärger.wav", 1, "Grüße Ärger (kept 1).wav"},
      {"trailing.", 1, "trailing (kept 1)."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(kept_path(fs::path("/m/PK") / c.name, c.n), fs::path("/m/PK") / c.kept) << c.name;
  }
}

TEST_F(OwnershipTest, AFileFoundWhereASoundGoesIsAdoptedWhenItHoldsTheSoundAndKeptAsideWhenNot) {
  const auto same = sound("same", "the sound itself"), other = sound("other", "the service's take"),
             crowded = sound("crowded", "another sound"), fresh = sound("fresh", "nothing in its way");
  // A reinstall or a copied library: the very file, which no row of this index names.
  write(dest(same), "the sound itself");
  // A file of the user's under a sound's name, and one where even the first kept name is taken.
  write(dest(other), "my own take");
  write(dest(crowded), "my crowded take");
  write(kept(dest(crowded)), "kept earlier by hand");
  set_library({same, other, crowded, fresh});

  auto result = sync();
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->downloaded, 3u);
  EXPECT_EQ(result->up_to_date, 1u);  // the adopted file
  EXPECT_TRUE(result->failed.empty());
  std::vector<std::string> lines = result->kept;
  std::sort(lines.begin(), lines.end());
  EXPECT_EQ(lines, (std::vector<std::string>{"Sound crowded: your file was kept as crowded (kept 2).wav",
                                             "Sound other: your file was kept as other (kept 1).wav"}));
  EXPECT_EQ(progress_events().front()["filesTotal"], 3);
  // Nothing of the adopted sound was asked for: no link, no transfer.
  auto asked = asked_links();
  std::sort(asked.begin(), asked.end());
  EXPECT_EQ(asked, (std::vector<std::string>{"crowded", "fresh", "other"}));
  auto got = fetched();
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, (std::vector<std::string>{"crowded", "fresh", "other"}));

  EXPECT_EQ(read(dest(same)), "the sound itself");
  EXPECT_EQ(read(dest(other)), "the service's take");
  EXPECT_EQ(read(kept(dest(other))), "my own take");
  EXPECT_EQ(read(dest(crowded)), "another sound");
  EXPECT_EQ(read(kept(dest(crowded))), "kept earlier by hand");
  EXPECT_EQ(read(kept(dest(crowded), 2)), "my crowded take");
  const auto known = lib->db->known_files().value();
  ASSERT_TRUE(known.contains("same"));
  EXPECT_EQ(known.at("same").local_path(), path_text(dest(same)));
  EXPECT_EQ(known.at("same").sha256(), same.content->sha256());
  EXPECT_EQ(known.at("same").stamp(), file_stamp(dest(same)));

  // Everything is ours now: the next run hashes nothing, fetches nothing and moves nothing.
  files().clear_events();
  result = sync();
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(
      to_compact(result->to_json()),
      R"({"downloaded":0,"upToDate":4,"removed":0,"failed":[],"kept":[],"notKept":0,"room":null,"held":null})");
  EXPECT_TRUE(files().events().empty());
  EXPECT_EQ(tree(folder),
            (std::vector<std::string>{"PK01/Loops/crowded (kept 1).wav", "PK01/Loops/crowded (kept 2).wav",
                                      "PK01/Loops/crowded.wav", "PK01/Loops/fresh.wav",
                                      "PK01/Loops/other (kept 1).wav", "PK01/Loops/other.wav",
                                      "PK01/Loops/same.wav"}));
}

TEST_F(OwnershipTest, ASyncedFileThatNoLongerLooksAsVerifiedIsHashedOnceAndKeptWhenItWasEdited) {
  const auto touched = sound("touched", "touched content"), edited = sound("edited", "edited content"),
             renewed = sound("renewed", "renewed content"), reworked = sound("reworked", "reworked content");
  set_library({touched, edited, renewed, reworked});
  ASSERT_TRUE(sync());
  touch(dest(touched));
  edit(dest(edited), "my edit");
  edit(dest(reworked), "my rework");
  // The service has new versions of two sounds: one file is still as synced, one was edited.
  const auto renewed2 = sound("renewed", "renewed content, version 2");
  const auto reworked2 = sound("reworked", "reworked content, version 2");
  set_library({touched, edited, renewed2, reworked2});
  files().clear_events();

  auto result = sync();
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->up_to_date, 1u);  // the touched file still holds its sound
  EXPECT_EQ(result->downloaded, 3u);
  std::vector<std::string> lines = result->kept;
  std::sort(lines.begin(), lines.end());
  EXPECT_EQ(lines, (std::vector<std::string>{"Sound edited: your file was kept as edited (kept 1).wav",
                                             "Sound reworked: your file was kept as reworked (kept 1).wav"}));
  auto got = fetched();
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, (std::vector<std::string>{"edited", "renewed", "reworked"}));
  EXPECT_EQ(read(dest(edited)), "edited content");
  EXPECT_EQ(read(kept(dest(edited))), "my edit");
  EXPECT_EQ(read(dest(reworked)), "reworked content, version 2");
  EXPECT_EQ(read(kept(dest(reworked))), "my rework");
  EXPECT_EQ(read(dest(renewed)), "renewed content, version 2");
  EXPECT_FALSE(fs::exists(kept(dest(renewed))));
  EXPECT_EQ(lib->db->known_files().value().at("touched").stamp(), file_stamp(dest(touched)));

  files().clear_events();
  result = sync();
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->up_to_date, 4u);
  EXPECT_TRUE(result->kept.empty());
  EXPECT_TRUE(files().events().empty());
}

TEST_F(OwnershipTest, ASoundThatLeavesTakesItsFileOnlyWhileItIsStillTheVerifiedOne) {
  struct Case {
    const char* what;
    void (*change)(const fs::path&);
    bool forget_look;  // a row from before looks were kept: its hash decides
    bool deleted;
  };
  const Case cases[] = {
      {"unchanged", [](const fs::path&) {}, false, true},
      {"edited", [](const fs::path& p) { edit(p, "my edit of it"); }, false, false},
      {"touched, its bytes the same", touch, false, false},
      {"unchanged, no look recorded", [](const fs::path&) {}, true, true},
      {"edited, no look recorded", [](const fs::path& p) { write(p, "my edit of it"); }, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(folder);
    const auto stays = sound("stays", "stays content"), leaves = sound("leaves", "leaves content");
    set_library({stays, leaves});
    ASSERT_TRUE(sync());
    c.change(dest(leaves));
    if (c.forget_look) lib->db->forget_stamp("leaves");
    const std::string before = read(dest(leaves));
    set_library({stays});

    auto result = sync();
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(result->removed, 1u);
    EXPECT_EQ(result->up_to_date, 1u);
    EXPECT_FALSE(lib->db->known_files().value().contains("leaves"));
    EXPECT_EQ(fs::exists(dest(leaves)), !c.deleted);
    if (!c.deleted) {
      EXPECT_EQ(read(dest(leaves)), before);
    }
    EXPECT_EQ(read(dest(stays)), "stays content");
  }
}

TEST_F(OwnershipTest, WithAnEmptySyncFolderARunFromElsewhereDeletesNoFileItDidNotWrite) {
  // The folder setting "" puts files below the current folder; the index keeps relative paths.
  const fs::path first = profile.root() / "first", second = profile.root() / "second";
  fs::create_directories(first);
  fs::create_directories(second);
  struct BackHere {
    fs::path was = fs::current_path();
    ~BackHere() { fs::current_path(was); }
  } back_here;
  folder = "";
  lib->folder.set(folder);
  const auto s = sound("s", "the sound");
  set_library({s});
  fs::current_path(first);
  auto result = sync();
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->downloaded, 1u);
  // Elsewhere, a file of the user's at the same relative path, even with the same bytes.
  fs::current_path(second);
  write(dest(s), "the sound");
  set_library({});
  result = sync();
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->removed, 1u);
  EXPECT_EQ(read(second / dest(s)), "the sound");
  EXPECT_EQ(read(first / dest(s)), "the sound");
}

TEST_F(OwnershipTest, TheCheckReplacesADamagedFileAndKeepsAnEditedOneAside) {
  const auto damaged = sound("damaged", "damaged content"), edited = sound("edited", "edited content"),
             good = sound("good", "good content");
  set_library({damaged, edited, good});
  ASSERT_TRUE(sync());
  // A failing disk: other bytes, the look unchanged.
  const auto when = fs::last_write_time(dest(damaged));
  std::fstream(dest(damaged), std::ios::binary | std::ios::in | std::ios::out) << "##";
  fs::last_write_time(dest(damaged), when);
  edit(dest(edited), "my edit");

  auto result = verify_library(*lib, app, session);
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(
      to_compact(result->to_json()),
      R"({"checked":3,"repaired":2,"failed":0,"kept":["Sound edited: your file was kept as edited (kept 1).wav"]})");
  EXPECT_EQ(read(dest(damaged)), "damaged content");
  EXPECT_FALSE(fs::exists(kept(dest(damaged))));
  EXPECT_EQ(read(dest(edited)), "edited content");
  EXPECT_EQ(read(kept(dest(edited))), "my edit");
  EXPECT_EQ(read(dest(good)), "good content");
}

TEST_F(OwnershipTest, MakingWayKeepsOnlyWhatIsNotOurs) {
  const fs::path dir = profile.root() / "way";
  fs::create_directories(dir);
  write(dir / "ours.wav", "ours");
  const auto ours = file_stamp(dir / "ours.wav");
  ASSERT_TRUE(ours);
  // Where the file found there went; nothing when it stayed.
  const auto way = [&dir](const fs::path& p,
                          const std::optional<FileStamp>& look) -> std::optional<fs::path> {
    auto spot = reach_file(dir, path_text(p), false);
    EXPECT_TRUE(spot) << spot.error();
    if (!spot) return std::nullopt;
    auto made = make_way(*spot, look);
    EXPECT_TRUE(made) << made.error();
    if (!made || !*made) return std::nullopt;
    return dir / **made;
  };

  // Nothing there, or our own file as verified: the way is clear and nothing moves.
  EXPECT_EQ(way(dir / "nothing.wav", std::nullopt), std::optional<fs::path>());
  EXPECT_EQ(way(dir / "ours.wav", ours), std::optional<fs::path>());
  EXPECT_EQ(read(dir / "ours.wav"), "ours");
  // A link or a folder is not taken for a file: it stays for the rename to meet.
  fs::create_symlink(dir / "ours.wav", dir / "link.wav");
  fs::create_directory(dir / "folder.wav");
  EXPECT_EQ(way(dir / "link.wav", file_stamp(dir / "link.wav")), std::optional<fs::path>());
  EXPECT_TRUE(fs::is_symlink(dir / "link.wav"));
  EXPECT_EQ(way(dir / "folder.wav", std::nullopt), std::optional<fs::path>());
  EXPECT_TRUE(fs::is_directory(dir / "folder.wav"));
  // Changed since, or never ours: moved to the first free name.
  edit(dir / "ours.wav", "changed");
  EXPECT_EQ(way(dir / "ours.wav", ours), std::optional<fs::path>(dir / "ours (kept 1).wav"));
  write(dir / "theirs.wav", "theirs");
  write(dir / "theirs (kept 1).wav", "first");
  EXPECT_EQ(way(dir / "theirs.wav", std::nullopt), std::optional<fs::path>(dir / "theirs (kept 2).wav"));
  EXPECT_EQ(tree(dir),
            (std::vector<std::string>{"ours (kept 1).wav", "theirs (kept 1).wav", "theirs (kept 2).wav"}));
  EXPECT_EQ(read(dir / "theirs (kept 1).wav"), "first");
  EXPECT_EQ(read(dir / "theirs (kept 2).wav"), "theirs");
}

}  // namespace
}  // namespace porvik

#include "sync/plan.h"

#include <gtest/gtest.h>

#include <fstream>
#include <utility>

#include "store/database.h"
#include "support/temp_profile.h"
#include "sync/hashing.h"
#include "sync/manifest_sound.h"
#include "sync/plan_paths.h"

namespace porvik {
namespace {

namespace fs = std::filesystem;
using test::sound;
using test::write_bytes;

class PlanTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = open_library_db(profile.data_dir(), profile.config_dir());
    ASSERT_TRUE(opened) << opened.error();
    db = std::move(*opened);
    folder = profile.root() / "Velmora";
  }

  // Puts the sound on disk with `size` bytes and records it as synced there.
  void in_place(const ManifestFile& f, std::size_t size) {
    const fs::path dest = destination(folder, f);
    write_bytes(dest, size);
    db->record_file(f, path_text(dest));
  }

  SyncPlan plan(std::vector<ManifestFile> files) {
    return plan_sync(Manifest{std::move(files)}, folder, db->known_files().value(), *db);
  }

  test::TempProfile profile;
  std::unique_ptr<LibraryDb> db;
  fs::path folder;
};

TEST_F(PlanTest, SoundsInPlaceAreCountedAndTheRestListedInManifestOrder) {
  const ManifestFile ok = sound("ok", "PK01", "a.wav");
  const ManifestFile short_one = sound("short", "PK01", "b.wav");
  ManifestFile new_hash = sound("rehashed", "PK01", "c.wav");
  const ManifestFile moved = sound("moved", "PK02", "d.wav");
  const ManifestFile fresh = sound("fresh", "PK01", "e.wav", 10);
  in_place(ok, 4);
  in_place(short_one, 3);  // one byte short
  in_place(new_hash, 4);
  new_hash.sha256 = std::string(64, 'b');
  // Recorded under another pack: its destination differs from the stored path, and the file of
  // the right size found there holds something else.
  fs::create_directories(destination(folder, moved).parent_path());
  std::ofstream(destination(folder, moved), std::ios::binary) << "yyyy";
  db->record_file(moved, path_text(folder / "PK01" / "d.wav"));

  const SyncPlan p = plan({fresh, ok, short_one, new_hash, moved});
  EXPECT_EQ(p.up_to_date, 1u);
  EXPECT_EQ(p.removed, 0u);
  ASSERT_EQ(p.to_download.size(), 4u);
  EXPECT_EQ(p.to_download[0].sample_id, "fresh");
  EXPECT_EQ(p.to_download[1].sample_id, "short");
  EXPECT_EQ(p.to_download[2].sample_id, "rehashed");
  EXPECT_EQ(p.to_download[3].sample_id, "moved");
  EXPECT_EQ(p.files_total, 4u);
  EXPECT_EQ(p.bytes_total, 10u + 4 + 4 + 4);
  // Only the old version of the rehashed sound is ours to replace; the short file (its content is
  // not what was verified) and the one under the moved sound's name are the user's.
  using Look = std::optional<FileStamp>;
  EXPECT_EQ(p.replaceable, (std::vector<Look>{std::nullopt, std::nullopt,
                                              file_stamp(destination(folder, new_hash)), std::nullopt}));
}

TEST_F(PlanTest, AFileFoundWhereASoundGoesIsAdoptedWhenItHoldsTheSound) {
  const ManifestFile copied = sound("copied", "PK01", "a.wav");
  const ManifestFile mine = sound("mine", "PK01", "b.wav");
  const ManifestFile relocated = sound("relocated", "PK02", "c.wav");
  // A copied library: the file is there, no row names it.
  write_bytes(destination(folder, copied), 4);
  // A file of the user's under a sound's name.
  fs::create_directories(destination(folder, mine).parent_path());
  std::ofstream(destination(folder, mine), std::ios::binary) << "mine";
  // A sound whose row names an old place, and its file already copied to the new one.
  write_bytes(destination(folder, relocated), 4);
  db->record_file(relocated, path_text(folder / "Old" / "c.wav"));

  const SyncPlan p = plan({copied, mine, relocated});
  EXPECT_EQ(p.up_to_date, 2u);
  ASSERT_EQ(p.to_download.size(), 1u);
  EXPECT_EQ(p.to_download[0].sample_id, "mine");
  EXPECT_EQ(p.replaceable, std::vector<std::optional<FileStamp>>{std::nullopt});
  EXPECT_EQ(p.files_total, 1u);
  EXPECT_EQ(p.bytes_total, 4u);
  const auto known = db->known_files().value();
  for (const auto& f : {copied, relocated}) {
    EXPECT_EQ(known.at(f.sample_id).local_path(), path_text(destination(folder, f)));
    EXPECT_EQ(known.at(f.sample_id).stamp(), file_stamp(destination(folder, f)));
  }
  EXPECT_FALSE(known.contains("mine"));
  // Adopted, they are in place from now on.
  EXPECT_EQ(plan({copied, mine, relocated}).up_to_date, 2u);
}

TEST_F(PlanTest, AVerifiedFileAnotherSoundLeftBehindIsOursToReplaceUntilItChanges) {
  // "old" moves from a.wav to b.wav; "new" now goes to a.wav, where old's verified file still is.
  const ManifestFile old_place = sound("old", "PK01", "a.wav");
  in_place(old_place, 4);
  const fs::path a = destination(folder, old_place);
  db->record_stamp("old", path_text(a), *file_stamp(a));
  const ManifestFile moved = sound("old", "PK01", "b.wav");
  ManifestFile arriving = sound("new", "PK01", "a.wav");
  arriving.sha256 = std::string(64, 'c');

  SyncPlan p = plan({moved, arriving});
  ASSERT_EQ(p.to_download.size(), 2u);
  EXPECT_EQ(p.to_download[1].sample_id, "new");
  EXPECT_EQ(p.replaceable, (std::vector<std::optional<FileStamp>>{std::nullopt, file_stamp(a)}));

  // Edited since: the user's now.
  std::ofstream(a, std::ios::binary) << "edited";
  p = plan({moved, arriving});
  EXPECT_EQ(p.replaceable, (std::vector<std::optional<FileStamp>>{std::nullopt, std::nullopt}));
}

TEST_F(PlanTest, StoredPathSpelledDifferentlyIsStillTheSamePlace) {
  const ManifestFile f = sound("s", "PK01", "Drums/Kick.wav");
  write_bytes(destination(folder, f), 4);
  db->record_file(f, path_text(folder) + "//PK01/./Drums/Kick.wav");
  EXPECT_EQ(plan({f}).up_to_date, 1u);
}

TEST_F(PlanTest, ALinkToAFileOfTheRightSizeCounts) {
  const ManifestFile f = sound("s", "PK01", "Kick.wav");
  write_bytes(profile.root() / "elsewhere.wav", 4);
  fs::create_directories(destination(folder, f).parent_path());
  fs::create_symlink(profile.root() / "elsewhere.wav", destination(folder, f));
  db->record_file(f, path_text(destination(folder, f)));
  EXPECT_EQ(plan({f}).up_to_date, 1u);
}

TEST_F(PlanTest, RemovedSoundsAreDeletedWhereverTheyWereAndNothingElseIsTouched) {
  const ManifestFile kept = sound("kept", "PK01", "a.wav");
  const ManifestFile gone = sound("gone", "PK01", "b.wav");
  in_place(kept, 4);
  // The removed sound was synced into an earlier sync folder.
  const fs::path old_place = profile.root() / "OldFolder" / "PK01" / "b.wav";
  write_bytes(old_place, 4);
  db->record_file(gone, path_text(old_place));
  // A file nobody recorded, beside it, and a recorded path that is now a folder.
  write_bytes(profile.root() / "OldFolder" / "PK01" / "mine.wav", 1);
  write_bytes(folder / "PK01" / "notes.txt", 1);
  const fs::path now_a_folder = folder / "PK09";
  fs::create_directories(now_a_folder);
  db->record_file(sound("folder", "PK09", ""), path_text(now_a_folder));

  const SyncPlan p = plan({kept});
  EXPECT_EQ(p.removed, 2u);
  EXPECT_EQ(p.up_to_date, 1u);
  EXPECT_FALSE(fs::exists(old_place));
  EXPECT_TRUE(fs::exists(profile.root() / "OldFolder" / "PK01" / "mine.wav"));
  EXPECT_TRUE(fs::exists(folder / "PK01" / "notes.txt"));
  EXPECT_TRUE(fs::is_directory(now_a_folder));
  EXPECT_TRUE(fs::exists(destination(folder, kept)));
  const auto known = db->known_files().value();
  EXPECT_EQ(known.size(), 1u);
  EXPECT_TRUE(known.contains("kept"));
}

TEST_F(PlanTest, RemovedSoundsAreNeverDeletedThroughALinkButTheirRowsAreDropped) {
  const fs::path outside = profile.root() / "outside";
  write_bytes(outside / "file.wav", 4);
  write_bytes(outside / "folder" / "b.wav", 4);
  write_bytes(outside / "old" / "c.wav", 4);
  // A link at the file, a pack folder that is a link, a sub-folder that is one, and a link at the file
  // of an earlier sync folder; and one plain file, which goes.
  const ManifestFile at_file = sound("at-file", "PK01", "a.wav");
  const ManifestFile pack = sound("pack", "PKL", "b.wav");
  const ManifestFile sub = sound("sub", "PK02", "Loops/b.wav");
  const ManifestFile plain = sound("plain", "PK01", "plain.wav");
  fs::create_directories(folder / "PK01");
  fs::create_symlink(outside / "file.wav", destination(folder, at_file));
  fs::create_directory_symlink(outside / "folder", folder / "PKL");
  fs::create_directories(folder / "PK02");
  fs::create_directory_symlink(outside / "folder", folder / "PK02" / "Loops");
  fs::create_directories(profile.root() / "Old");
  fs::create_symlink(outside / "old" / "c.wav", profile.root() / "Old" / "c.wav");
  in_place(plain, 4);
  for (const auto& f : {at_file, pack, sub}) db->record_file(f, path_text(destination(folder, f)));
  db->record_file(sound("old", "PK01", "c.wav"), path_text(profile.root() / "Old" / "c.wav"));

  const SyncPlan p = plan({});
  EXPECT_EQ(p.removed, 5u);
  EXPECT_TRUE(db->known_files().value().empty());
  EXPECT_FALSE(fs::exists(destination(folder, plain)));
  for (const auto& target : {outside / "file.wav", outside / "folder" / "b.wav", outside / "old" / "c.wav"}) {
    EXPECT_TRUE(fs::is_regular_file(target)) << target;
  }
  EXPECT_TRUE(fs::is_symlink(destination(folder, at_file)));
  EXPECT_TRUE(fs::is_symlink(profile.root() / "Old" / "c.wav"));
}

TEST_F(PlanTest, AnEmptyLibraryRemovesEveryIndexedFileAndPlansNothing) {
  in_place(sound("a", "PK01", "a.wav"), 4);
  in_place(sound("b", "PK02", "b.wav"), 4);
  const SyncPlan p = plan({});
  EXPECT_EQ(p.removed, 2u);
  EXPECT_EQ(p.files_total, 0u);
  EXPECT_EQ(p.bytes_total, 0u);
  EXPECT_TRUE(db->known_files().value().empty());
  EXPECT_FALSE(fs::exists(destination(folder, sound("a", "PK01", "a.wav"))));
}

TEST_F(PlanTest, EveryLaterEntryForAnAlreadyPlannedDestinationIsRefused) {
  // The first of each group keeps the place, whether it must be fetched or is already there.
  const ManifestFile first = sound("first", "PK", "Drums/Kick.wav");
  const ManifestFile dotted = sound("dotted", "PK", "Drums/./Kick.wav");
  const ManifestFile doubled = sound("doubled", "PK", "Drums//Kick.wav");
  const ManifestFile packed = sound("packed", "PK/Drums", "Kick.wav");
  const ManifestFile kept = sound("kept", "PK", "Snare.wav");
  const ManifestFile kept_again = sound("kept-again", "PK", "./Snare.wav");
  const ManifestFile other_case = sound("other-case", "PK", "drums/kick.wav");
  in_place(kept, 4);
  // An earlier version recorded the duplicate over the same file: its row is dropped.
  db->record_file(kept_again, path_text(destination(folder, kept)));

  const SyncPlan p = plan({first, dotted, kept, doubled, kept_again, packed, other_case});
  std::vector<std::string> fetched, refused;
  for (const auto& f : p.to_download) fetched.push_back(f.sample_id);
  for (const auto& r : p.refused) {
    refused.push_back(r.file.sample_id);
    EXPECT_EQ(r.message, "refused: another sound in the library goes to the same file");
  }
#ifdef _WIN32
  EXPECT_EQ(fetched, (std::vector<std::string>{"first"}));
  EXPECT_EQ(refused, (std::vector<std::string>{"dotted", "doubled", "kept-again", "packed", "other-case"}));
#else
  EXPECT_EQ(fetched, (std::vector<std::string>{"first", "other-case"}));
  EXPECT_EQ(refused, (std::vector<std::string>{"dotted", "doubled", "kept-again", "packed"}));
#endif
  EXPECT_EQ(p.up_to_date, 1u);
  EXPECT_EQ(p.files_total, p.to_download.size() + p.refused.size());
  EXPECT_EQ(p.bytes_total, 4u * p.files_total);
  const auto known = db->known_files().value();
  EXPECT_TRUE(known.contains("kept"));
  EXPECT_FALSE(known.contains("kept-again"));
}

TEST_F(PlanTest, AnEntryWhoseFileOrTemporaryFileIsAnEarlierOnesIsRefused) {
  // Kick.wav downloads through Kick.wav.part, Notes through Notes..part, and so do Take and Take.; the
  // first in manifest order keeps its names, whether it must be fetched or is already in place.
  struct Case {
    const char* id;
    const char* path;
    const char* refused_posix;  // nothing: fetched
    const char* refused_windows;
  };
  const std::string_view same_file = kSameDestinationText;
  const std::string_view temporary =
      "refused: another sound in the library uses the same file while it downloads";
  const Case cases[] = {
      {"kick", "Kick.wav", nullptr, nullptr},
      {"kick-part", "Kick.wav.part", "temporary", "temporary"},
      {"snare-part", "Snare.wav.part", nullptr, nullptr},  // in place
      {"snare", "Snare.wav", "temporary", "temporary"},
      {"notes", "Notes", nullptr, nullptr},
      {"notes-part", "Notes..part", "temporary", "temporary"},
      {"bass-part", "Bass..part", nullptr, nullptr},
      {"bass", "Bass", "temporary", "temporary"},
      {"bass-dot", "Bass.", "temporary", "temporary"},  // Bass is refused: it claims nothing
      {"take", "Take", nullptr, nullptr},
      {"take-dot", "Take.", "temporary", "same"},  // Windows drops the trailing dot
      {"clap-dot", "Clap.", nullptr, nullptr},
      {"clap", "Clap", "temporary", "same"},
      {"hidden", ".hidden", nullptr, nullptr},
      {"hidden-part", ".hidden..part", "temporary", "temporary"},
      {"hat", "Hat.wav", nullptr, nullptr},
      {"hat-part", "Hat.part", nullptr, nullptr},  // Hat's would be Hat..part
      {"ride-part", "Ride.part", nullptr, nullptr},
      {"ride", "Ride", nullptr, nullptr},
      {"ab-dot", "a.b.", nullptr, nullptr},
      {"ab", "a.b", nullptr, "same"},  // a.b. downloads through a.b..part, a.b through a.b.part
  };
  std::vector<ManifestFile> files;
  for (const auto& c : cases) files.push_back(sound(c.id, "PK", c.path));
  in_place(files[2], 4);

  const SyncPlan p = plan(files);
  std::vector<std::pair<std::string, std::string_view>> refused, expected;
  for (const auto& r : p.refused) refused.emplace_back(r.file.sample_id, r.message);
  for (const auto& c : cases) {
#ifdef _WIN32
    const char* why = c.refused_windows;
#else
    const char* why = c.refused_posix;
#endif
    if (why) expected.emplace_back(c.id, std::string_view(why) == "same" ? same_file : temporary);
  }
  EXPECT_EQ(refused, expected);
  EXPECT_EQ(p.up_to_date, 1u);
  EXPECT_EQ(p.to_download.size() + p.up_to_date + p.refused.size(), files.size());
  EXPECT_EQ(p.files_total, p.to_download.size() + p.refused.size());
  EXPECT_TRUE(db->known_files().value().contains("snare-part"));
}

TEST_F(PlanTest, AFileChangedSinceItWasVerifiedIsFetchedAgain) {
  const ManifestFile same = sound("same", "PK01", "a.wav");
  const ManifestFile edited = sound("edited", "PK01", "b.wav");
  const ManifestFile touched = sound("touched", "PK01", "c.wav");
  for (const auto& f : {same, edited, touched}) {
    in_place(f, 4);
    const auto look = file_stamp(destination(folder, f));
    ASSERT_TRUE(look);
    db->record_stamp(f.sample_id, path_text(destination(folder, f)), *look);
  }
  // Same size, other content (a DAW wrote into it), with the time moved on as a write moves it.
  const fs::path b = destination(folder, edited);
  const auto when = fs::last_write_time(b);
  std::ofstream(b, std::ios::binary | std::ios::in) << "y";
  fs::last_write_time(b, when + std::chrono::seconds(2));
  // Only the time changed: it no longer looks as verified either, but its hash shows it still holds
  // the sound, and its new look is recorded.
  fs::last_write_time(destination(folder, touched), when - std::chrono::seconds(30));

  const SyncPlan p = plan({same, edited, touched});
  EXPECT_EQ(p.up_to_date, 2u);
  ASSERT_EQ(p.to_download.size(), 1u);
  EXPECT_EQ(p.to_download[0].sample_id, "edited");
  // The edit is the user's: the download does not replace it (it is kept aside when placed).
  EXPECT_EQ(p.replaceable, std::vector<std::optional<FileStamp>>{std::nullopt});
  EXPECT_EQ(db->known_files().value().at("touched").stamp(), file_stamp(destination(folder, touched)));
}

TEST_F(PlanTest, ARowWithoutALookHasItsFileHashedOnceAndThenTrusted) {
  const ManifestFile right = sound("right", "PK01", "a.wav");
  const ManifestFile wrong = sound("wrong", "PK01", "b.wav");
  for (const auto& f : {right, wrong}) {
    write_bytes(destination(folder, f), 4);
    db->record_file(f, path_text(destination(folder, f)));
  }
  std::ofstream(destination(folder, wrong), std::ios::binary) << "yyyy";  // right size, other bytes

  SyncPlan p = plan({right, wrong});
  EXPECT_EQ(p.up_to_date, 1u);
  ASSERT_EQ(p.to_download.size(), 1u);
  EXPECT_EQ(p.to_download[0].sample_id, "wrong");
  const auto known = db->known_files().value();
  EXPECT_EQ(known.at("right").stamp(), file_stamp(destination(folder, right)));
  EXPECT_FALSE(known.at("wrong").stamp());
}

TEST_F(PlanTest, UnsafeEntriesAreNeverInPlaceEvenWhenTheIndexAgrees) {
  ManifestFile f = sound("s", "PK01", "../escape.wav");
  write_bytes(destination(folder, f), 4);
  db->record_file(f, path_text(destination(folder, f)));
  const SyncPlan p = plan({f});
  EXPECT_EQ(p.up_to_date, 0u);
  ASSERT_EQ(p.to_download.size(), 1u);
}

TEST_F(PlanTest, ASoundListedTwiceKeepsItsFileAndItsRow) {
  const ManifestFile f = sound("twice", "PK01", "Kick.wav");
  in_place(f, 4);
  for (int run = 0; run < 2; ++run) {
    const SyncPlan p = plan({f, f});
    EXPECT_EQ(p.up_to_date, 1u);
    EXPECT_TRUE(p.to_download.empty());
    ASSERT_EQ(p.refused.size(), 1u);
    EXPECT_EQ(p.refused[0].message, kSameDestinationText);
    EXPECT_TRUE(db->known_files().value().contains("twice")) << "run " << run;
  }
}

TEST_F(PlanTest, OddNamesAreFoundInPlace) {
  // Spaces, other scripts, bytes that are not UTF-8, a long name, names alike but for one byte, and
  // many packs, so the index's table grows several times.
  std::vector<ManifestFile> files = {
      sound("a b", "PK 01", "Drums & Co/Kick (1).wav"),
      sound("ärger", "PK01", "Grüße/Ärger.wav"),
#ifndef _WIN32
      sound("bytes", "PK01", std::string("b\xe4") + "d/n\xfc.wav"),
#endif
      sound(std::string(300, 'x'), "PK01", std::string(200, 'y') + ".wav"),
      sound(std::string(300, 'x') + "2", "PK01", std::string(200, 'y') + "2.wav"),
  };
  for (int i = 0; i < 300; ++i)
    files.push_back(sound("s" + std::to_string(i), "P" + std::to_string(i % 7), std::to_string(i)));
  for (const auto& f : files) in_place(f, 4);
  const SyncPlan p = plan(files);
  EXPECT_EQ(p.up_to_date, files.size());
  EXPECT_TRUE(p.to_download.empty());
  EXPECT_TRUE(p.refused.empty());
  EXPECT_EQ(p.removed, 0u);
}

TEST_F(PlanTest, AFileDeletedForARemovedSoundIsNotInPlaceForAnotherRowThatNamesIt) {
  // An index from before destinations were checked: two rows name one file, one of them now gone.
  const ManifestFile kept = sound("kept", "PK01", "a.wav");
  in_place(kept, 4);
  const std::string place = path_text(destination(folder, kept));
  db->record_stamp("kept", place, *file_stamp(destination(folder, kept)));
  db->record_file(sound("gone", "PK01", "a.wav"), place);

  auto known = db->known_files().value();
  take_looks(known);  // as a sync does, before the plan deletes anything
  const SyncPlan p = plan_sync(Manifest{{kept}}, folder, std::move(known), *db);
  EXPECT_EQ(p.removed, 1u);
  EXPECT_EQ(p.up_to_date, 0u);
  ASSERT_EQ(p.to_download.size(), 1u);
  EXPECT_EQ(p.to_download[0].sample_id, "kept");
}

}  // namespace
}  // namespace porvik

// A big library on a small disk: the room is checked before anything is fetched, a disk that fills up
// anyway stops the run cleanly, packs can be kept elsewhere, a list that lost much of the library
// removes nothing until the user agrees, and the library moves to a new folder without a download.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/mount.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <future>
#include <thread>

#include "store/database.h"
#include "sync/library.h"
#include "sync/local_files.h"
#include "sync/move_library.h"
#include "sync/packs.h"
#include "sync/room.h"
#include "sync/settings.h"
#include "sync/sync_fixture.h"
#include "sync/sync_lock.h"

namespace porvik {
namespace {

namespace fs = std::filesystem;
using standin::FileFault;

// Runs whole syncs, pack changes and folder moves, and checks each outcome against the returned
// result, the files on disk, the rows in the database and the list of sounds asked for. A test
// declares the library with set_library, syncs, changes the disk, the library or a setting, then
// syncs again, so later steps depend on the state the earlier ones left. The base fixture supplies
// size-limited disks and helpers that list leftovers and rows; the derived one adds a synced
// library and a shared final check for moves. Expected paths come from the fixture's folder while
// the sync reads lib->folder, so a test that changes one must change the other.
constexpr std::size_t kMiB = 1 << 20;

class LibrarySpaceTest : public test::SyncTest {
 protected:
  // Unmounts before the base class tears down, newest first, so a disk mounted inside another goes
  // before it. MNT_DETACH lets the unmount succeed even if a file on the disk is still open.
  void TearDown() override {
    for (auto it = mounts_.rbegin(); it != mounts_.rend(); ++it) ::umount2(it->c_str(), MNT_DETACH);
    test::SyncTest::TearDown();
  }

  // A file system of `bytes` at `dir` (made), gone again when the test ends; false when this machine
  // does not let the tests mount one (the caller skips).
  bool mount_small(const fs::path& dir, std::size_t bytes) {
    // The mount point has to exist before mount() is called.
    fs::create_directories(dir);
    const std::string options = fmt::format("size={}", bytes);
    if (::mount("tmpfs", dir.c_str(), "tmpfs", 0, options.c_str()) != 0) {
      skip_reason_ = fmt::format("mounting a small file system needs root: {}", std::strerror(errno));
      return false;
    }
    // Only successful mounts are recorded, so TearDown does not try to unmount a plain directory.
    mounts_.push_back(dir);
    return true;
  }
  // MS_REMOUNT changes only the size limit of the mounted tmpfs; the files on it stay. A failed
  // assertion here leaves this helper, not the test that called it.
  void grow(const fs::path& dir, std::size_t bytes) {
    const std::string options = fmt::format("size={}", bytes);
    ASSERT_EQ(::mount("tmpfs", dir.c_str(), "tmpfs", MS_REMOUNT, options.c_str()), 0) << std::strerror(errno);
  }

  static std::string filled(std::size_t bytes, char c) { return std::string(bytes, c); }

  std::vector<std::string> parts_below(const fs::path& root) {
    std::vector<std::string> parts;
    for (const auto& f : tree(root)) {
      if (f.ends_with(".part")) parts.push_back(f);
    }
    return parts;
  }

  // Each row becomes "sample_id path", so one vector comparison checks both which sounds are
  // recorded and where their files are said to be.
  std::vector<std::string> rows() {
    std::vector<std::string> out;
    auto files = lib->db->list_files();
    EXPECT_TRUE(files) << files.error();
    for (const auto& f : *files) out.push_back(f.file.sample_id + " " + f.local_path);
    return out;
  }

  // Set when mount_small returns false. The test body has to do the skipping, because GTEST_SKIP
  // returns only from the function it stands in.
  std::string skip_reason_;

 private:
  std::vector<fs::path> mounts_;
};

TEST_F(LibrarySpaceTest, ASmallDiskGetsWhatFitsWithTheReserveKeptAndTheRestOnceItGrows) {
  const fs::path disk = profile.root() / "small";
  if (!mount_small(disk, 8 * kMiB)) GTEST_SKIP() << skip_reason_;
  folder = disk / "Velmora";
  // The sync writes where this setting points; the fixture's own folder, set just above, only
  // tells the test where to look.
  lib->folder.set(folder);
  std::vector<standin::LibrarySound> sounds;
  // Each sound is filled with its own letter, 'a' to 'o', so no two have the same content.
  for (int i = 0; i < 15; ++i) sounds.push_back(sound(fmt::format("s{:02}", i), filled(kMiB, char('a' + i))));
  set_library(sounds);

  // One download at a time keeps the order fixed, so the test can name exactly which sounds were
  // left out.
  auto result = sync(SyncOptions{.parallel_downloads = 1});
  ASSERT_TRUE(result) << result.error();
  // 8 MiB less a reserve of a tenth: seven files of 1 MiB, in the manifest's order.
  EXPECT_EQ(result->downloaded, 7u);
  // Must be an ASSERT: the loop below reads failed[0] to failed[7].
  ASSERT_EQ(result->failed.size(), 8u);
  for (int i = 7; i < 15; ++i)
    EXPECT_EQ(result->failed[i - 7], fmt::format("Sound s{:02}: not enough space", i));
  ASSERT_TRUE(result->room);
  EXPECT_EQ(result->room->needed_bytes, 8 * kMiB);
  EXPECT_EQ(fetched().size(), 7u);  // nothing left out was asked for
  EXPECT_TRUE(parts_below(folder).empty());
  const auto space = disk_space(folder);
  ASSERT_TRUE(space);
  // Seven files leave about 1 MiB of the 8, above the reserve of about 0.8 MiB; an eighth would
  // have used it up.
  EXPECT_GE(space->available, reserve_for(space->capacity));
  // The page reads the same figures after the run.
  const Json notes = library_space(*lib);
  EXPECT_EQ(notes["usedBytes"], 7 * kMiB);
  EXPECT_EQ(notes["room"]["neededBytes"], 8 * kMiB);

  grow(disk, 32 * kMiB);
  result = sync();
  ASSERT_TRUE(result) << result.error();
  // The seven sounds placed by the first run count as present, so 15 - 7 = 8 are fetched.
  EXPECT_EQ(result->downloaded, 8u);
  EXPECT_TRUE(result->failed.empty());
  EXPECT_FALSE(result->room);
  EXPECT_EQ(tree(folder).size(), 15u);
  // A run that had room for everything also clears the shortage the page showed.
  EXPECT_TRUE(library_space(*lib)["room"].is_null());
}

TEST_F(LibrarySpaceTest, ADiskThatFillsDuringTheRunLosesNoPlacedFileAndTheNextRunCompletes) {
  const fs::path disk = profile.root() / "small";
  // The library needs a little over 4 MiB, so 16 MiB passes the check made before fetching, and
  // the shortage can only come from the filler written later.
  if (!mount_small(disk, 16 * kMiB)) GTEST_SKIP() << skip_reason_;
  folder = disk / "Velmora";
  lib->folder.set(folder);
  const auto first = sound("a", "a small sound placed before the disk fills");
  auto slow = sound("b", filled(2 * kMiB, 'b'));
  const auto third = sound("c", filled(kMiB, 'c'));
  const auto fourth = sound("d", filled(kMiB, 'd'));
  set_library({first, slow, third, fourth});
  // The slow delivery keeps b's temporary file around long enough for the test to see it and fill
  // the disk.
  files().set_fault("b", FileFault::Trickle);

  // The sync runs on its own thread so the test can act in the middle of it. With one download at
  // a time, b starts only after a is in place.
  auto running = std::async(std::launch::async, [&] { return sync(SyncOptions{.parallel_downloads = 1}); });
  // Something else fills the disk while the slow sound arrives.
  const fs::path part = folder / "PK01/Loops/b.wav.part";
  for (int i = 0; i < 500 && !fs::exists(part); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(fs::exists(part));
  {
    // Writes 64 KiB blocks until the disk refuses one. The flush makes each block reach the disk
    // at once, so the failure shows in the stream and ends the loop.
    std::ofstream filler(disk / "filler", std::ios::binary);
    const std::string block(64 * 1024, 'x');
    while (filler.write(block.data(), block.size())) filler.flush();
  }
  // Measured after the filler is closed; the run must later leave at least this much free, which
  // shows that it gave back what b's partial file took.
  const auto free_when_full = disk_space(disk)->available;
  auto result = running.get();
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->downloaded, 1u);
  // The two texts tell the cases apart: b failed while being written, whereas c and d were turned
  // down before they started.
  EXPECT_EQ(result->failed,
            (std::vector<std::string>{"Sound b: not enough space on the disk", "Sound c: not enough space",
                                      "Sound d: not enough space"}));
  EXPECT_EQ(fetched(), (std::vector<std::string>{"a", "b"}));  // nothing started after the disk filled
  EXPECT_TRUE(parts_below(folder).empty());
  EXPECT_GE(disk_space(disk)->available, free_when_full);
  EXPECT_EQ(rows(), (std::vector<std::string>{"a " + path_text(dest(first))}));

  fs::remove(disk / "filler");
  files().set_fault("b", FileFault::None);
  result = sync();
  ASSERT_TRUE(result) << result.error();
  // Only b, c and d are fetched; a was placed and recorded before the disk filled, so it is not
  // downloaded again.
  EXPECT_EQ(result->downloaded, 3u);
  EXPECT_TRUE(result->failed.empty());
  EXPECT_EQ(read(dest(slow)), filled(2 * kMiB, 'b'));
}

TEST_F(LibrarySpaceTest, APackKeptElsewhereLosesItsFilesAndIsSkippedUntilTurnedOnAgain) {
  const auto kick = sound("k1", "kick", "Drums/Kick.wav", "DRUMS");
  const auto snare = sound("k2", "snare", "Drums/Snare.wav", "DRUMS");
  const auto pad = sound("p1", "a pad", "Pads/Warm.wav", "KEYS");
  set_library({kick, snare, pad});
  ASSERT_TRUE(sync());
  const Json packs = library_packs(*lib);
  ASSERT_EQ(packs.size(), 2u);
  EXPECT_EQ(packs[0]["code"], "DRUMS");
  EXPECT_EQ(packs[0]["files"], 2);
  // "kick" is 4 bytes and "snare" is 5, so the pack holds 9, the same figure that turning it off
  // reports as freed.
  EXPECT_EQ(packs[0]["localBytes"], 9);
  EXPECT_EQ(packs[0]["keep"], true);

  auto change = set_pack_kept(*lib, "DRUMS", false);
  ASSERT_TRUE(change) << change.error();
  EXPECT_EQ(change->removed_files, 2u);
  EXPECT_EQ(change->freed_bytes, 9u);
  // No sync holds the lock here, so the files are deleted within the call instead of being left to
  // the next run.
  EXPECT_FALSE(change->pending);
  EXPECT_FALSE(fs::exists(folder / "DRUMS"));  // the folders the sync made went with their last file
  EXPECT_EQ(rows(), (std::vector<std::string>{"p1 " + path_text(dest(pad))}));
  EXPECT_EQ(library_packs(*lib)[0]["keep"], false);

  files().clear_events();
  auto result = sync();
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->not_kept, 2u);
  EXPECT_EQ(result->downloaded, 0u);
  EXPECT_TRUE(result->failed.empty());
  // With the whole pack skipped and the pad already present, the run does not send even an empty
  // request for files.
  EXPECT_EQ(batches(), (std::vector<std::vector<std::string>>{}));

  ASSERT_TRUE(set_pack_kept(*lib, "DRUMS", true));
  result = sync();
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->downloaded, 2u);
  EXPECT_EQ(read(dest(kick)), "kick");

  EXPECT_EQ(set_pack_kept(*lib, "NOPE", false).error(), "No pack named NOPE in your library.");
}

TEST_F(LibrarySpaceTest, APackTurnedOffDuringASyncGoesAtTheNextRunAndLeavesTheBrowserAtOnce) {
  const auto kick = sound("k1", "kick", "Drums/Kick.wav", "DRUMS");
  const auto pad = sound("p1", "a pad", "Pads/Warm.wav", "KEYS");
  set_library({kick, pad});
  ASSERT_TRUE(sync());
  {
    // Holding the lock stands for a sync under way. The change is then saved but the deletion is
    // put off, which pending reports; the lock is released at the end of this block so that the
    // next sync can run.
    auto running = take_sync_lock(*lib);
    ASSERT_TRUE(running) << running.error();
    auto change = set_pack_kept(*lib, "DRUMS", false);
    ASSERT_TRUE(change) << change.error();
    EXPECT_TRUE(change->pending);
    EXPECT_TRUE(fs::exists(dest(kick)));
    const auto listed = local_files(*lib);
    ASSERT_TRUE(listed);
    // The listing is searched as text: k1 is already hidden although its file is still on disk.
    EXPECT_EQ(listed->find("k1"), std::string::npos);
    EXPECT_NE(listed->find("p1"), std::string::npos);
  }
  auto result = sync();
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->removed, 1u);
  EXPECT_FALSE(fs::exists(dest(kick)));
  // A choice about a pack that later left the library is kept, and harms nothing.
  set_library({pad});
  result = sync();
  ASSERT_TRUE(result) << result.error();
  EXPECT_TRUE(result->failed.empty());
  EXPECT_EQ(library_packs(*lib).size(), 1u);
}

TEST_F(LibrarySpaceTest, ALibraryThatLostMostOfItsSoundsRemovesNothingUntilTheUserAgrees) {
  std::vector<standin::LibrarySound> sounds;
  for (int i = 0; i < 120; ++i)
    sounds.push_back(
        sound(fmt::format("s{:03}", i), fmt::format("sound {}", i), "", i < 110 ? "GONE" : "STAYS"));
  set_library(sounds);
  ASSERT_TRUE(sync());
  // Keeps the last ten sounds, those of pack STAYS, so the 110 of pack GONE have left the library.
  set_library({sounds.begin() + 110, sounds.end()});

  auto result = sync();
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->removed, 0u);
  ASSERT_TRUE(result->held);
  EXPECT_EQ(result->held->files, 110u);
  // The sum is 70 + 720 + 90 = 880 bytes.
  EXPECT_EQ(result->held->bytes, 10 * 7 + 90 * 8 + 10 * 9u);  // "sound 0", "sound 10", "sound 100"
  EXPECT_EQ(tree(folder).size(), 120u);
  EXPECT_EQ(library_space(*lib)["held"]["files"], 110);

  // Stands for the user's agreement; the same library now removes the 110 files the run before
  // held back.
  result = sync(SyncOptions{.remove_departed = true});
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->removed, 110u);
  EXPECT_FALSE(result->held);
  EXPECT_EQ(tree(folder).size(), 10u);
  EXPECT_FALSE(fs::exists(folder / "GONE"));
  // Emptied pack folders are removed, but the sync folder itself stays.
  EXPECT_TRUE(fs::exists(folder));
}

TEST_F(LibrarySpaceTest, AFewDepartedSoundsStillGoOnTheirOwn) {
  std::vector<standin::LibrarySound> sounds;
  for (int i = 0; i < 12; ++i) sounds.push_back(sound(fmt::format("s{:02}", i), fmt::format("sound {}", i)));
  set_library(sounds);
  ASSERT_TRUE(sync());
  // The share lost, 11 of 12, equals the 110 of 120 in the test above, so the count alone decides
  // that these are removed without asking.
  set_library({sounds.begin() + 11, sounds.end()});  // 11 of 12 left, but fewer than 100
  auto result = sync();
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->removed, 11u);
  EXPECT_FALSE(result->held);
}

// Moves start from the same small library, and those that should end complete share one final
// check.
class LibraryMoveTest : public LibrarySpaceTest {
 protected:
  // Puts m0 to m2 in pack PA and m3 and m4 in PB, so a move has to handle more than one pack
  // folder. It uses EXPECT because ASSERT cannot be used in a function that returns a value.
  std::vector<standin::LibrarySound> sync_some() {
    std::vector<standin::LibrarySound> sounds;
    for (int i = 0; i < 5; ++i)
      sounds.push_back(
          sound(fmt::format("m{}", i), fmt::format("moving sound {}", i), "", i < 3 ? "PA" : "PB"));
    set_library(sounds);
    EXPECT_TRUE(sync());
    return sounds;
  }

  // The library is at `to` and nowhere else, its rows point there, and a sync fetches nothing.
  void expect_moved(const std::vector<standin::LibrarySound>& sounds, const fs::path& from,
                    const fs::path& to) {
    EXPECT_EQ(lib->folder.copy(), to);
    EXPECT_TRUE(tree(from).empty());
    // tree lists files, not empty folders, so the emptied pack folder is checked separately.
    EXPECT_FALSE(fs::exists(from / "PA"));
    // dest() builds on folder, so it has to point at the new place before the expected paths are
    // made. Callers therefore keep the old path in a variable of their own.
    folder = to;
    std::vector<std::string> want;
    for (const auto& s : sounds) {
      EXPECT_TRUE(fs::exists(dest(s))) << s.sample_id;
      want.push_back(s.sample_id + " " + path_text(dest(s)));
    }
    EXPECT_EQ(rows(), want);
    // Forgets earlier requests, so that fetched() below shows only what the next sync asks for.
    files().clear_events();
    auto again = sync();
    ASSERT_TRUE(again) << again.error();
    EXPECT_EQ(again->up_to_date, sounds.size());
    EXPECT_TRUE(fetched().empty());
  }
};

TEST_F(LibraryMoveTest, OnOneFileSystemTheFilesAreRenamed) {
  const auto sounds = sync_some();
  // Both folders lie below the profile root, on one file system, so a plain rename can move each
  // file.
  const fs::path from = folder, to = profile.root() / "Elsewhere" / "Sounds";
  auto moved = move_library(*lib, app, path_text(to));
  ASSERT_TRUE(moved) << moved.error();
  EXPECT_EQ(moved->moved, 5u);
  EXPECT_TRUE(moved->failed.empty());
  EXPECT_FALSE(lib->db->unfinished_move());
  expect_moved(sounds, from, to);
}

TEST_F(LibraryMoveTest, AcrossFileSystemsTheFilesAreCopiedCheckedAndDeleted) {
  const fs::path disk = profile.root() / "other-disk";
  // A tmpfs is a file system of its own, and a rename cannot cross from one to another, so this
  // move has to copy.
  if (!mount_small(disk, 8 * kMiB)) GTEST_SKIP() << skip_reason_;
  const auto sounds = sync_some();
  const fs::path from = folder, to = disk / "Sounds";
  // A file of the user's where one sound goes: never overwritten; that sound stays where it was.
  write(to / "PB" / "Loops" / "m4.wav", "the user's own");
  auto moved = move_library(*lib, app, path_text(to));
  ASSERT_TRUE(moved) << moved.error();
  EXPECT_EQ(moved->moved, 4u);
  EXPECT_EQ(moved->failed,
            (std::vector<std::string>{
                "m4.wav: another file is at its place in the new folder, so it stays where it was"}));
  EXPECT_EQ(read(to / "PB" / "Loops" / "m4.wav"), "the user's own");
  EXPECT_TRUE(fs::exists(from / "PB" / "Loops" / "m4.wav"));
  EXPECT_TRUE(parts_below(to).empty());
  // No temporary copy may remain under its working name once the move has ended.
  for (const auto& f : tree(to)) EXPECT_FALSE(f.ends_with(".moving")) << f;
  EXPECT_EQ(read(to / "PA" / "Loops" / "m0.wav"), "moving sound 0");
}

TEST_F(LibraryMoveTest, AMoveCutOffAfterARenameIsFinishedByTheNextSyncWithoutADownload) {
  const auto sounds = sync_some();
  const fs::path from = folder, to = profile.root() / "New";
  // What a crash leaves: the move recorded and the folder switched, one file renamed whose row did not
  // follow yet, the rest still in the old folder.
  ASSERT_TRUE(lib->db->record_unfinished_move(path_text(from)));
  ASSERT_TRUE(switch_sync_folder(*lib, app, to));
  fs::create_directories(to / "PA" / "Loops");
  // The row of m0 still names the old folder, so the sync has to find the file at its new place
  // and correct the row, then bring over the other four.
  fs::rename(from / "PA" / "Loops" / "m0.wav", to / "PA" / "Loops" / "m0.wav");

  files().clear_events();
  auto result = sync();
  ASSERT_TRUE(result) << result.error();
  EXPECT_TRUE(fetched().empty());
  EXPECT_EQ(result->up_to_date, 5u);
  EXPECT_FALSE(lib->db->unfinished_move());
  expect_moved(sounds, from, to);
}

TEST_F(LibraryMoveTest, AStoppedMoveLeavesEveryFileInOnePlaceWithItsRowTrue) {
  const auto sounds = sync_some();
  const fs::path from = folder, to = profile.root() / "New";
  std::stop_source stop;
  // The stop is requested before the move begins, so the result does not depend on timing.
  stop.request_stop();
  auto moved = move_library(*lib, app, path_text(to), stop.get_token());
  ASSERT_FALSE(moved);
  EXPECT_EQ(moved.error(), "The move was stopped.");
  // The record of the move outlives the stop; it is what lets a later run know that files may
  // still be in the old folder.
  EXPECT_TRUE(lib->db->unfinished_move());
  const auto listed = lib->db->list_files();
  ASSERT_TRUE(listed);
  // A row may name either folder, as long as its file is really there.
  for (const auto& row : *listed) EXPECT_TRUE(fs::exists(path_from_text(row.local_path))) << row.local_path;
  // Asking again for the same target finishes the stopped move instead of being refused.
  moved = move_library(*lib, app, path_text(to));
  ASSERT_TRUE(moved) << moved.error();
  expect_moved(sounds, from, to);
}

TEST_F(LibraryMoveTest, TheFolderIsCheckedAndASyncUnderWayRefusesTheMove) {
  sync_some();
  EXPECT_EQ(move_library(*lib, app, "relative/folder").error(), kSyncFolderRelativeText);
  // Held until the test ends, so the move below meets a lock already taken and must return the
  // error at once.
  auto running = take_sync_lock(*lib);
  ASSERT_TRUE(running);
  EXPECT_EQ(move_library(*lib, app, path_text(profile.root() / "New")).error(), kSyncRunningText);
}

}  // namespace
}  // namespace porvik

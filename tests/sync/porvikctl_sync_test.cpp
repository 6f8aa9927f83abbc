// porvikctl sync as a black box: a porvikctl process signed in through the real keyring, against the
// stand-in in this process.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <thread>

#include "platform/file_lock.h"
#include "sync/porvikctl_fixture.h"

namespace porvik {
namespace {

using test::PorvikctlSyncTest;

// One sound is fetched and the other is refused, so the first run is a partial success: it still
// exits with 1, and what did arrive must survive into the second run.
TEST_F(PorvikctlSyncTest, PrintsTheSummaryAndFailureLinesAndFailsWhenAFileDoes) {
  set_library({sound("a", "alpha"), sound("b", "bravo")});
  files().set_fault("b", standin::FileFault::NotFound);
  auto failed = run({"sync"});
  EXPECT_EQ(failed.exit_code, 1);
  // Progress lines ("2/2 files  0.0 MB of 0.0 MB  ...") carry rates that depend on timing.
  std::vector<std::string> lines;
  for (const auto& line : test::lines_of(failed.out)) {
    // Progress lines have two spaces after "files". The heading "Syncing 2 files (0.0 MB)" has
    // one, so it stays in the comparison.
    if (line.find(" files  ") == std::string::npos) lines.push_back(line);
  }
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "Syncing 2 files (0.0 MB)",
                       "Downloaded 1, up to date 0, removed 0, failed 1.",
                       "Sync failures:",
                       "  Sound b: download refused (404 Not Found)",
                   }));
  // The count reads 2/2 although b was refused: a failed file counts as finished in the progress.
  EXPECT_TRUE(test::lines_of(failed.out)[1].starts_with("2/2 files  0.0 MB of 0.0 MB")) << failed.out;

  files().clear_faults();
  // With the fault gone just b is fetched; a was recorded by the failed run and counts as up to
  // date.
  auto done = run({"sync"});
  EXPECT_EQ(done.exit_code, 0) << done.err;
  EXPECT_EQ(test::lines_of(done.out).back(), "Downloaded 1, up to date 1, removed 0, failed 0.");
}

TEST_F(PorvikctlSyncTest, NamesTheFilesOfYoursItKeptAsideAndTheOneTheCheckDid) {
  const auto a = sound("a", "alpha"), b = sound("b", "bravo");
  // Written before the first sync, so no row names this file, and its bytes are not those of sound
  // a. The sync has to put "alpha" here without losing it.
  write(dest(a), "my own alpha");
  set_library({a, b});
  auto synced = run({"sync"});
  EXPECT_EQ(synced.exit_code, 0) << synced.err;
  // The last n lines, which leaves out the progress lines before them. The min keeps the start
  // iterator inside the vector when the output is shorter than n, so a short output shows as a
  // mismatch.
  const auto tail = [](const std::string& out, std::size_t n) {
    const auto lines = test::lines_of(out);
    return std::vector<std::string>(lines.end() - static_cast<std::ptrdiff_t>(std::min(n, lines.size())),
                                    lines.end());
  };
  EXPECT_EQ(tail(synced.out, 3), (std::vector<std::string>{
                                     "Downloaded 2, up to date 0, removed 0, failed 0.",
                                     "Your files kept aside:",
                                     "  Sound a: your file was kept as a (kept 1).wav",
                                 }));
  EXPECT_EQ(read(dest(a).parent_path() / "a (kept 1).wav"), "my own alpha");

  // The edit gets a time three seconds past the synced file's, so the change of time does not
  // depend on how fast the test runs or how finely the file system keeps time.
  const auto when = std::filesystem::last_write_time(dest(b));
  write(dest(b), "my edit");
  std::filesystem::last_write_time(dest(b), when + std::chrono::seconds(3));
  auto checked = run({"verify"});
  EXPECT_EQ(checked.exit_code, 0) << checked.err;
  EXPECT_EQ(tail(checked.out, 3), (std::vector<std::string>{
                                      "Checked 2, repaired 1, failed 0.",
                                      "Your files kept aside:",
                                      "  Sound b: your file was kept as b (kept 1).wav",
                                  }));
}

// Each run is a new process, so what one command leaves for the next, such as a pack switched off
// or the new folder, has to come from the profile on disk.
TEST_F(PorvikctlSyncTest, PacksAreListedKeptElsewhereAndBroughtBackAndTheLibraryMoves) {
  const auto kick = sound("k", "kick", "Drums/Kick.wav", "DRUMS");
  const auto pad = sound("p", "a warm pad", "Pads/Warm.wav", "KEYS");
  set_library({kick, pad});
  EXPECT_EQ(run({"packs"}).out, "No packs yet: sync first (porvikctl sync).\n");
  ASSERT_EQ(run({"sync"}).exit_code, 0);
  EXPECT_EQ(test::lines_of(run({"packs"}).out),
            (std::vector<std::string>{
                "PACK                 KEEP      FILES       SIZE ON THIS COMPUTER",
                "DRUMS                on            1     0.0 MB           0.0 MB",
                "KEYS                 on            1     0.0 MB           0.0 MB",
            }));

  // Switching a pack off removes its files in this command, without waiting for a sync. The sync
  // below must then not bring them back.
  auto off = run({"keep", "DRUMS", "off"});
  EXPECT_EQ(off.exit_code, 0) << off.err;
  EXPECT_EQ(off.out, "DRUMS is no longer kept here: 1 files removed, 0.0 MB freed.\n");
  EXPECT_FALSE(std::filesystem::exists(dest(kick)));
  EXPECT_NE(run({"packs"}).out.find("DRUMS                off"), std::string::npos);
  auto skipped = run({"sync"});
  EXPECT_EQ(skipped.exit_code, 0) << skipped.err;
  EXPECT_FALSE(std::filesystem::exists(dest(kick)));

  auto unknown = run({"keep", "NOPE", "off"});
  EXPECT_EQ(unknown.exit_code, 1);
  EXPECT_EQ(unknown.err, "No pack named NOPE in your library.\n");
  // A word other than on or off exits with 2, unlike the unknown pack above, which exits with 1.
  EXPECT_EQ(run({"keep", "DRUMS", "maybe"}).exit_code, 2);

  EXPECT_EQ(run({"keep", "DRUMS", "on"}).exit_code, 0);
  ASSERT_EQ(run({"sync"}).exit_code, 0);
  EXPECT_EQ(read(dest(kick)), "kick");

  const auto to = profile.root() / "Moved";
  // Forgets the downloads so far, so that fetched() at the end shows just what the sync after the
  // move asked for.
  files().clear_events();
  auto moved = run({"move", to.string()});
  EXPECT_EQ(moved.exit_code, 0) << moved.err;
  EXPECT_EQ(moved.out, "Moved 2 files (0.0 MB) to " + to.string() + ".\n");
  EXPECT_EQ(read(to / "DRUMS/Drums/Kick.wav"), "kick");
  ASSERT_EQ(run({"sync"}).exit_code, 0);
  EXPECT_TRUE(fetched().empty());
}

TEST_F(PorvikctlSyncTest, AMoveKilledHalfwayLeavesEachFileInOnePlaceAndTheNextSyncFinishesIt) {
  std::vector<standin::LibrarySound> sounds;
  for (int i = 0; i < 1500; ++i)
    sounds.push_back(sound("m" + std::to_string(i), "moving sound " + std::to_string(i)));
  set_library(sounds);
  ASSERT_EQ(run({"sync"}).exit_code, 0);
  const auto from = folder, to = profile.root() / "Moved";

  auto moving = start({"move", to.string()});
  // Killed as soon as the first files have arrived, wherever it is then.
  for (int i = 0; i < 2000 && tree(to).empty(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // The wait above gives up after 2000 polls of 5 ms, about 10 seconds. kill() also reaps the
  // process, so nothing moves any more while the folders are compared. Should the move have
  // finished first, the checks below still hold.
  moving.kill();

  // Every sound's file is in exactly one of the two folders.
  for (const auto& s : sounds) {
    const auto rel = std::filesystem::path(s.pack_code) / s.path;
    // Unequal means exactly one of the two exists: a lost file (neither) fails, and so does one
    // copied without its original being removed (both).
    EXPECT_NE(std::filesystem::exists(from / rel), std::filesystem::exists(to / rel)) << rel;
  }
  // The next start finds each row's file where the row says.
  const auto listed = run({"invoke", "local_files"});
  ASSERT_EQ(listed.exit_code, 0) << listed.err;
  const Json rows = Json::parse(listed.out);
  // Checked before the loop, which would pass on an empty list.
  ASSERT_EQ(rows.size(), sounds.size());
  for (const auto& row : rows)
    EXPECT_TRUE(std::filesystem::exists(row["localPath"].get<std::string>())) << row;

  // The next sync carries the move on: nothing is fetched, everything ends in the new folder.
  files().clear_events();
  auto done = run({"sync"});
  EXPECT_EQ(done.exit_code, 0) << done.err;
  EXPECT_TRUE(fetched().empty());
  EXPECT_EQ(tree(to).size(), sounds.size());
  EXPECT_TRUE(tree(from).empty());
}

TEST_F(PorvikctlSyncTest, ASyncKilledAtAnyMomentHasRecordedOnlyFilesInPlaceAndTheNextOneFinishes) {
  // Each sound has its own text, so a file that is cut short or stored under another sound's row
  // fails the comparison.
  std::map<std::string, std::string> contents;
  std::vector<standin::LibrarySound> sounds;
  for (int i = 0; i < 1500; ++i) {
    const std::string id = "k" + std::to_string(i);
    contents[id] = "killed sound " + std::to_string(i);
    sounds.push_back(sound(id, contents[id]));
  }
  set_library(sounds);
  // Killed several times, each at a moment a seeded draw picks once the run has begun writing files.
  std::mt19937 draw(20261214);
  for (int round = 0; round < 5; ++round) {
    // Files left by earlier rounds are counted first, so the wait below is for a new one; without
    // this, later rounds would stop waiting at once.
    const auto before = tree(folder).size();
    auto syncing = start({"sync"});
    // Ends at a new file, when the process exits (a round may find nothing left to fetch), or
    // after 2000 polls of 2 ms.
    for (int i = 0; i < 2000 && syncing.running() && tree(folder).size() <= before; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    std::this_thread::sleep_for(std::chrono::milliseconds(std::uniform_int_distribution(0, 60)(draw)));
    // If running() has already reaped the process, its pid is cleared and this does nothing, so no
    // signal goes to a pid that may have been reused.
    syncing.kill();

    // Every row the run recorded names its sound's whole content at the place the row gives.
    const auto listed = run({"invoke", "local_files"});
    ASSERT_EQ(listed.exit_code, 0) << listed.err;
    // The number of rows is not checked here, since it depends on when the kill came; it is
    // checked after the last, undisturbed sync.
    for (const auto& row : Json::parse(listed.out)) {
      const auto path = row["localPath"].get<std::string>();
      EXPECT_EQ(read(path), contents.at(row["sampleId"].get<std::string>()))
          << "round " << round << ": " << path;
    }
  }

  auto done = run({"sync"});
  EXPECT_EQ(done.exit_code, 0) << done.err;
  for (const auto& s : sounds) EXPECT_EQ(read(dest(s)), contents[s.sample_id]);
  const auto listed = run({"invoke", "local_files"});
  EXPECT_EQ(Json::parse(listed.out).size(), sounds.size());
}

TEST_F(PorvikctlSyncTest, ARunThatCannotStartSaysWhyAndFails) {
  // The fault is on the manifest, so the run ends before it has a plan: nothing on standard
  // output, and the server's own error text on standard error.
  server->set_fault("/library/manifest", {.status = 500, .body = R"({"error":"The library is resting."})"});
  auto result = run({"sync"});
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "The library is resting.\n");
}

TEST_F(PorvikctlSyncTest, ASyncWhileAnotherProcessSyncsIsRefused) {
  set_library({sound("a", "alpha")});
  {
    // This test process plays the desktop program in the middle of its own run.
    auto held = FileLock::try_lock(profile.data_dir() / "sync.lock");
    // Both the attempt and the lock it returns are checked; without the lock held, the sync below
    // would simply run.
    ASSERT_TRUE(held && *held);
    auto refused = run({"sync"});
    EXPECT_EQ(refused.exit_code, 1);
    EXPECT_EQ(refused.err, "A sync is already running.\n");
    // The refusal comes before any file is requested.
    EXPECT_TRUE(files().events().empty());
  }
  // The lock went with the block above, so the same command now succeeds.
  EXPECT_EQ(run({"sync"}).exit_code, 0);
}

TEST_F(PorvikctlSyncTest, VerifyRepairsWhatChangedAndPrintsTheCounts) {
  const auto a = sound("a", "alpha"), b = sound("b", "bravo");
  set_library({a, b});
  ASSERT_EQ(run({"sync"}).exit_code, 0);
  // The row for a stays while its file is gone, which verify has to notice and repair by fetching
  // it again.
  std::filesystem::remove(dest(a));
  auto checked = run({"verify"});
  EXPECT_EQ(checked.exit_code, 0) << checked.err;
  std::vector<std::string> lines;
  for (const auto& line : test::lines_of(checked.out)) {
    if (line.find(" files  ") == std::string::npos) lines.push_back(line);
  }
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "Checking 2 files (0.0 MB)",
                       "Repairing 1 files (0.0 MB)",
                       "Checked 2, repaired 1, failed 0.",
                   }));
  EXPECT_EQ(read(dest(a)), "alpha");

  // Now the missing file cannot be fetched either: it counts as failed, not repaired, and the
  // command exits with 1. Sound a, repaired above, is checked again but adds nothing to the
  // repaired count.
  std::filesystem::remove(dest(b));
  files().set_fault("b", standin::FileFault::NotFound);
  auto failed = run({"verify"});
  EXPECT_EQ(failed.exit_code, 1);
  EXPECT_EQ(test::lines_of(failed.out).back(), "Checked 2, repaired 0, failed 1.");
}

}  // namespace
}  // namespace porvik

// The library stays exactly what the index says: one writer per file and per sync folder, an index
// that cannot be read stops the run, changed files are noticed, the check repairs, and large
// downloads resume.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <future>
#include <random>

#include "app/commands.h"
#include "app/startup.h"
#include "base/app_state.h"
#include "base/dispatcher.h"
#include "platform/file_lock.h"
#include "store/sqlite.h"
#include "sync/hashing.h"
#include "sync/plan_paths.h"
#include "sync/sync_fixture.h"
#include "sync/verify.h"

namespace porvik {
namespace {

namespace fs = std::filesystem;
using standin::FileEvent;
using standin::FileFault;

class LibraryCareTest : public test::SyncTest {
 protected:
  std::vector<FileEvent> transfers() {
    std::vector<FileEvent> out;
    for (auto& e : files().events()) {
      if (e.kind == FileEvent::Kind::FileStart) out.push_back(e);
    }
    return out;
  }
  std::vector<Json> verify_events() {
    std::vector<Json> out;
    for (const auto& e : app.events()) {
      if (e.name == kVerifyProgressEvent) out.push_back(e.payload);
    }
    return out;
  }
  // Rewrites bytes of a file in place, its size kept, and puts its modification time back: what
  // a failing disk or a careless tool leaves, which only its hash can tell.
  static void corrupt_quietly(const fs::path& p) {
    const auto when = fs::last_write_time(p);
    // Opening for both reading and writing keeps the file's length; writing alone would truncate
    // it. The temporary stream closes at the end of this statement, so the two bytes are on disk
    // before the next line sets the time back. Swapped, the write would leave a new time.
    std::fstream(p, std::ios::binary | std::ios::in | std::ios::out) << "##";
    fs::last_write_time(p, when);
  }
  // The same seed gives the same bytes on each call, so noise(n, 1) and noise(n, 2) stand for two
  // versions of one sound with equal size and different hashes.
  static std::string noise(std::size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::string s(n, '\0');
    for (auto& c : s) c = static_cast<char>(rng());
    return s;
  }
  // Works on a connection of its own, as another program would, while lib->db stays open. A failed
  // assertion here returns from this helper only; the calling test goes on, marked as failed.
  void run_sql(const char* sql) {
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open((profile.data_dir() / "library.sqlite").c_str(), &raw), SQLITE_OK);
    sqlite::Connection other(raw);
    ASSERT_EQ(sqlite3_exec(other.get(), sql, nullptr, nullptr, nullptr), SQLITE_OK) << sql;
  }
};

TEST_F(LibraryCareTest, EntriesReachingOneFileFetchOnlyTheFirstAndFailTheOthers) {
  const auto first = sound("a", "the first sound", "Drums/Kick.wav", "PK");
  // This path, the doubled slash and the pack "PK/Drums" below all come down to PK/Drums/Kick.wav,
  // though the texts differ. Comparing the manifest's strings would miss all three.
  const auto dotted = sound("b", "the second sound, longer", "Drums/./Kick.wav", "PK");
  const auto doubled = sound("c", "a third one", "Drums//Kick.wav", "PK");
  const auto packed = sound("d", "and a fourth", "Kick.wav", "PK/Drums");
  const auto other = sound("e", "elsewhere", "Drums/Snare.wav", "PK");
  set_library({first, dotted, doubled, other, packed});
  // The second run meets the first sound already in place; the refused ones must not take over its
  // file then either.
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    files().clear_events();
    auto result = sync();
    ASSERT_TRUE(result) << result.error();
    const std::string why = ": refused: another sound in the library goes to the same file";
    EXPECT_EQ(result->failed, (std::vector<std::string>{"Sound b" + why, "Sound c" + why, "Sound d" + why}));
    // The first run downloads both sounds and the second finds both up to date, so only the sum is
    // the same in each.
    EXPECT_EQ(result->downloaded + result->up_to_date, 2u);
    EXPECT_EQ(read(dest(first)), "the first sound");
    EXPECT_EQ(read(dest(other)), "elsewhere");
    for (const auto& id : fetched()) EXPECT_TRUE(id == "a" || id == "e") << id;
    // Refused entries count as done too, otherwise the progress would end at less than its total.
    EXPECT_EQ(progress_events().back()["filesDone"], progress_events().back()["filesTotal"]);
  }
  EXPECT_EQ(tree(folder), (std::vector<std::string>{"PK/Drums/Kick.wav", "PK/Drums/Snare.wav"}));
  const auto known = lib->db->known_files().value();
  EXPECT_EQ(known.size(), 2u);
  EXPECT_EQ(known.at("a").sha256(), first.content->sha256());
}

TEST_F(LibraryCareTest, ASecondRunOverTheSameIndexIsRefusedInThisProcessOrAnother) {
  set_library({sound("a", "alpha")});
  // Another copy of the program in this process: its own Library, the same per-user data folder.
  {
    Library other;
    // The two Library objects share nothing here but the lock's path, so the refusal has to come
    // through that path and not from a flag in lib.
    other.sync_lock_path = lib->sync_lock_path;
    auto held = take_sync_lock(other);
    ASSERT_TRUE(held) << held.error();
    auto refused = sync();
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "A sync is already running.");
    // A refused run must not leave its own guard taken, or later runs would be refused even after
    // the other holder is gone.
    EXPECT_FALSE(lib->sync_guard.held());
  }
  // Another process.
  int to_child[2], from_child[2];
  // One pipe tells the parent that the child has the lock, the other tells the child to end.
  // Without this handshake the parent could sync before the lock is taken.
  ASSERT_EQ(pipe(to_child), 0);
  ASSERT_EQ(pipe(from_child), 0);
  const fs::path lock_path = lib->sync_lock_path;
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    auto held = FileLock::try_lock(lock_path);
    const char status = held && *held ? 'y' : 'n';
    (void)!::write(from_child[1], &status, 1);
    // Blocks until the parent writes its byte, which keeps the lock held through both refused
    // calls.
    char done;
    (void)!::read(to_child[0], &done, 1);
    // Ends the child on the spot. Returning from the test body instead would run the fixture's
    // destructors in the child and remove the profile folder that the parent still uses.
    _exit(0);
  }
  char status = 0;
  ASSERT_EQ(::read(from_child[0], &status, 1), 1);
  ASSERT_EQ(status, 'y');
  auto refused = sync();
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "A sync is already running.");
  EXPECT_TRUE(files().events().empty()) << "nothing was asked of the service";
  // The check takes the same lock as a sync, since its repairs write to the same files and index.
  auto check = verify_library(*lib, app, session);
  ASSERT_FALSE(check);
  EXPECT_EQ(check.error(), "A sync is already running.");

  (void)!::write(to_child[1], "x", 1);
  int exit_status = 0;
  // Once the child is reaped its lock is gone with it, so the sync below cannot race against its
  // exit.
  ASSERT_EQ(waitpid(child, &exit_status, 0), child);
  for (int fd : {to_child[0], to_child[1], from_child[0], from_child[1]}) ::close(fd);
  auto result = sync();
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->downloaded, 1u);
}

TEST_F(LibraryCareTest, AnIndexThatCannotBeReadEndsTheRunWithItsErrorAndTouchesNothing) {
  struct Case {
    const char* what;
    const char* sql;  // run on a second connection; nothing: damage the table's pages
    const char* error;
  };
  const Case cases[] = {
      {"table gone", "drop table files", "no such table: files"},
      {"pages damaged", nullptr, "database disk image is malformed"},
  };
  std::vector<standin::LibrarySound> sounds;
  for (int i = 0; i < 150; ++i)
    sounds.push_back(sound(fmt::format("s{:03}", i), fmt::format("content {}", i)));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts with an empty folder and a fresh index, so the first sync downloads all 150
    // sounds.
    fs::remove_all(folder);
    set_library(sounds);
    auto result = sync();
    ASSERT_TRUE(result) << result.error();
    ASSERT_EQ(result->downloaded, sounds.size());
    const auto before = tree(folder);
    set_library({});  // would remove every file if the run went on
    if (c.sql) {
      run_sql(c.sql);
    } else {
      // The connection is closed before the file is overwritten, so no cached pages can hide the
      // damage from the reopened one.
      lib->db.reset();
      std::fstream f(profile.data_dir() / "library.sqlite", std::ios::binary | std::ios::in | std::ios::out);
      // Skips the first 4096 bytes, which include SQLite's file header, and overwrites the next
      // 32768. The file therefore still opens, and the error comes up only when the sync reads the
      // rows.
      f.seekp(4096);
      f << std::string(4096 * 8, '\xA5');
      f.close();
      auto reopened = open_library_db(profile.data_dir(), profile.config_dir());
      ASSERT_TRUE(reopened) << reopened.error();
      lib->db = std::move(*reopened);
    }
    files().clear_events();
    // The app keeps the progress events of earlier runs, so the failed run is measured by the
    // count not growing.
    const auto events_before = progress_events().size();
    result = sync();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), c.error);
    EXPECT_EQ(tree(folder), before);
    EXPECT_TRUE(files().events().empty());
    EXPECT_EQ(progress_events().size(), events_before);
    // A fresh index for the next case.
    lib->db.reset();
    fs::remove(profile.data_dir() / "library.sqlite");
    // The write-ahead log and its shared memory file belong to the deleted database. They go with
    // it so that nothing of the old one meets the new file.
    fs::remove(profile.data_dir() / "library.sqlite-wal");
    fs::remove(profile.data_dir() / "library.sqlite-shm");
    lib->db = std::move(*open_library_db(profile.data_dir(), profile.config_dir()));
  }
}

TEST_F(LibraryCareTest, AFileEditedOnDiskIsFetchedAgainAndOnlyThatOne) {
  const auto a = sound("a", "alpha content"), b = sound("b", "bravo content");
  set_library({a, b});
  ASSERT_TRUE(sync());
  // A DAW writes into the file: same size, other bytes, a later time.
  const auto when = fs::last_write_time(dest(a));
  std::fstream(dest(a), std::ios::binary | std::ios::in | std::ios::out) << "ALPHA";
  // Size alone cannot show this edit, as both texts have 13 bytes. Three whole seconds make the
  // time differ even on a file system with coarse timestamps.
  fs::last_write_time(dest(a), when + std::chrono::seconds(3));
  files().clear_events();
  auto result = sync();
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(
      to_compact(result->to_json()),
      R"({"downloaded":1,"upToDate":1,"removed":0,"failed":[],"kept":["Sound a: your file was kept as a (kept 1).wav"],"notKept":0,"room":null,"held":null})");
  EXPECT_EQ(fetched(), std::vector<std::string>{"a"});
  EXPECT_EQ(read(dest(a)), "alpha content");
  // The edit is the user's work: kept beside the sound, never overwritten.
  EXPECT_EQ(read(dest(a).parent_path() / "a (kept 1).wav"), "ALPHA content");
  // And then it is in place again.
  files().clear_events();
  result = sync();
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->up_to_date, 2u);
  EXPECT_TRUE(fetched().empty());
}

TEST_F(LibraryCareTest, TheCheckRepairsMissingAndChangedFilesAndLeavesGoodOnesAlone) {
  const auto good = sound("good", "good content"), missing = sound("missing", "missing content"),
             changed = sound("changed", "changed content"), lost = sound("lost", "lost content");
  set_library({good, missing, changed, lost});
  ASSERT_TRUE(sync());
  fs::remove(dest(missing));
  // With size and time unchanged a sync would take this file as in place; the check has to read
  // and hash it.
  corrupt_quietly(dest(changed));
  corrupt_quietly(dest(lost));
  files().set_fault("lost", FileFault::NotFound);  // cannot be fetched again
  const auto good_time = fs::last_write_time(dest(good));
  files().clear_events();

  auto result = verify_library(*lib, app, session);
  ASSERT_TRUE(result) << result.error();
  // Of four files checked, "missing" and "changed" are repaired, "lost" fails because the service
  // refuses it, and "good" needs nothing.
  EXPECT_EQ(to_compact(result->to_json()), R"({"checked":4,"repaired":2,"failed":1,"kept":[]})");
  EXPECT_EQ(read(dest(missing)), "missing content");
  EXPECT_EQ(read(dest(changed)), "changed content");
  EXPECT_EQ(read(dest(good)), "good content");
  EXPECT_EQ(fs::last_write_time(dest(good)), good_time);
  auto ids = fetched();
  // Sorted because the order in which repairs are fetched is not part of what is tested.
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(ids, (std::vector<std::string>{"changed", "missing"}));  // "lost" was refused before a byte

  // Progress: each phase starts at 0 and rises by one per file.
  const auto events = verify_events();
  // Checking four files gives five events, 0 to 4. Repairing the three bad ones gives four, 0 to
  // 3, and the failed repair counts as done.
  ASSERT_EQ(events.size(), 5u + 4u);
  EXPECT_EQ(
      to_compact(events[0]),
      fmt::format(R"({{"filesDone":0,"filesTotal":4,"bytesDone":0,"bytesTotal":{},"phase":"checking"}})",
                  events[0]["bytesTotal"].get<std::uint64_t>()));
  for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(events[i]["filesDone"], i);
  EXPECT_EQ(events[4]["bytesDone"], events[4]["bytesTotal"]);
  for (std::size_t i = 5; i < 9; ++i) {
    EXPECT_EQ(events[i]["phase"], "repairing");
    EXPECT_EQ(events[i]["filesDone"], i - 5);
    EXPECT_EQ(events[i]["filesTotal"], 3);
  }

  // Once repaired, the next sync finds them in place; the one found wrong but not repaired no longer
  // counts as in place, though it looks as it did, and is fetched by it.
  files().clear_faults();
  files().clear_events();
  auto synced = sync();
  ASSERT_TRUE(synced) << synced.error();
  EXPECT_EQ(fetched(), std::vector<std::string>{"lost"});
  EXPECT_EQ(read(dest(lost)), "lost content");
  files().clear_events();
  result = verify_library(*lib, app, session);
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(to_compact(result->to_json()), R"({"checked":4,"repaired":0,"failed":0,"kept":[]})");
  EXPECT_TRUE(fetched().empty());
}

TEST_F(LibraryCareTest, ACheckSendsItsProgressInAboutTwoHundredStepsPerPhase) {
  // One more than twice 200: with an event for every second file the last file falls between
  // steps, which shows that the end is reported all the same.
  constexpr std::size_t kFiles = 401;
  for (std::size_t i = 0; i < kFiles; ++i) {
    const auto s = sound(fmt::format("s{:03}", i), fmt::format("content {}", i));
    // Files and index rows are written directly, without a sync. They agree, so the check has
    // nothing to repair and sends no events of a second phase.
    write(dest(s), fmt::format("content {}", i));
    ManifestFile f;
    f.sample_id = s.sample_id;
    f.pack_code = s.pack_code;
    f.path = s.path;
    f.name = s.name;
    f.bytes = s.content->size();
    f.sha256 = s.content->sha256();
    lib->db->record_file(f, path_text(dest(s)));
  }
  auto result = verify_library(*lib, app, session);
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->checked, kFiles);
  const auto events = verify_events();
  ASSERT_EQ(events.size(), 1u + 200u + 1u);  // the start, every second file, and the last
  EXPECT_EQ(events[1]["filesDone"], 2);
  EXPECT_EQ(events[200]["filesDone"], 400);
  EXPECT_EQ(events.back()["filesDone"], kFiles);
  EXPECT_EQ(events.back()["bytesDone"], events.back()["bytesTotal"]);
}

// Runs the check as a command, with the fixture's lib put into state so that the commands and
// direct sync() calls share one library and one index.
class VerifyCommandTest : public LibraryCareTest {
 protected:
  void SetUp() override {
    LibraryCareTest::SetUp();
    put_library(state, lib);
  }
  std::future<CommandResult> invoke(const char* name) {
    // The callback shares ownership of the promise, which so outlives this method until the answer
    // comes. Were the callback dropped uncalled, get() would throw instead of waiting for ever.
    auto promise = std::make_shared<std::promise<CommandResult>>();
    auto answer = promise->get_future();
    EXPECT_TRUE(dispatcher.dispatch(name, Json::object(),
                                    [promise](CommandResult r) { promise->set_value(std::move(r)); }));
    return answer;
  }
  AppState state;
  Dispatcher dispatcher{app, state, all_commands()};
};

TEST_F(VerifyCommandTest, AnswersTheCountsAndStopsWhenCancelled) {
  // The command is given no session, unlike verify_library() called directly, so it has to find a
  // saved one.
  ASSERT_TRUE(save_session(session));
  std::vector<standin::LibrarySound> sounds;
  for (int i = 0; i < 6; ++i) sounds.push_back(sound(fmt::format("s{}", i), fmt::format("content {}", i)));
  set_library(sounds);
  ASSERT_TRUE(sync());
  EXPECT_EQ(invoke("verify_library").get()->text(), R"({"checked":6,"repaired":0,"failed":0,"kept":[]})");

  for (const auto& s : sounds) fs::remove(dest(s));
  // Slows each of the six repairs down, so that the cancel arrives while some are still to do.
  files().set_file_delay(std::chrono::milliseconds(200));
  auto running = invoke("verify_library");
  // Wait until the repairs are under way, then stop them.
  const auto repairing = [&] {
    for (const auto& e : verify_events()) {
      if (e["phase"] == "repairing") return true;
    }
    return false;
  };
  // Waits five seconds at most. The first check repaired nothing, so a "repairing" event can only
  // come from the second one.
  for (int i = 0; i < 500 && !repairing(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(repairing());
  EXPECT_EQ(invoke("cancel_verify").get()->text(), "null");
  const CommandResult stopped = running.get();
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error(), "The check was stopped.");
  EXPECT_FALSE(lib->sync_guard.held());
  // Cancelling with no check under way does nothing to the next one.
  files().set_file_delay(std::chrono::milliseconds(0));
  EXPECT_EQ(invoke("cancel_verify").get()->text(), "null");
  const CommandResult again = invoke("verify_library").get();
  ASSERT_TRUE(again) << again.error();
  // The repaired count is left open, since some files may have been restored before the stop.
  EXPECT_EQ(again->value()["checked"], 6);
  EXPECT_EQ(again->value()["failed"], 0);
}

TEST_F(LibraryCareTest, ACutDownloadContinuesWhereItStoppedOrStartsOverWhenItMust) {
  struct Case {
    const char* what;
    bool ranges_ignored;
    bool content_changed;
  };
  const Case cases[] = {
      {"the server serves ranges", false, false},
      {"the server ignores ranges", true, false},
      {"the sound changed meanwhile", false, true},
  };
  constexpr std::size_t kSize = 3 << 20;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Removes the finished file of the case before; with it in place the sync would fetch nothing
    // and no transfer could be cut.
    fs::remove_all(folder);
    const auto big = sound("big", noise(kSize, 1));
    set_library({big});
    files().set_fault("big", FileFault::CutBody);
    files().set_ranges_ignored(c.ranges_ignored);
    auto result = sync();
    ASSERT_TRUE(result) << result.error();
    ASSERT_EQ(result->failed.size(), 1u);
    const fs::path part = part_path(dest(big));
    ASSERT_TRUE(fs::exists(part));
    const auto kept = fs::file_size(part);
    // A part that is neither empty nor complete is needed, or there would be nothing to resume.
    ASSERT_GT(kept, 0u);
    ASSERT_LT(kept, kSize);

    files().clear_faults();
    files().clear_events();
    const auto now = c.content_changed ? sound("big", noise(kSize, 2)) : big;
    set_library({now});
    result = sync();
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(result->downloaded, 1u);
    EXPECT_EQ(sha256_hex(read(dest(big))), now.content->sha256());
    EXPECT_FALSE(fs::exists(part));
    const auto sent = transfers();
    ASSERT_EQ(sent.size(), 1u);
    if (c.content_changed) {
      // An empty range means the whole file was asked for: the bytes kept belong to the old
      // content and cannot begin the new one.
      EXPECT_EQ(sent[0].range, "");
    } else {
      EXPECT_EQ(sent[0].range, fmt::format("bytes={}-", kept));
      // Had 1000 bytes been kept, the request would say "bytes=1000-". A server that ignores it
      // sends from offset 0, and then the body must replace the part, not be added to it; the hash
      // above would show the difference.
      EXPECT_EQ(sent[0].offset, c.ranges_ignored ? 0 : kept);
    }
    // The index's note about the part must go together with the part file.
    EXPECT_FALSE(lib->db->partial_download(path_text(part)));
  }
  files().set_ranges_ignored(false);
}

TEST_F(LibraryCareTest, APartFileThatDoesNotHashRightIsThrownAwayAndFetchedWhole) {
  constexpr std::size_t kSize = 2 << 20;
  const auto big = sound("big", noise(kSize, 3));
  set_library({big});
  files().set_fault("big", FileFault::CutBody);
  ASSERT_TRUE(sync());
  const fs::path part = part_path(dest(big));
  ASSERT_TRUE(fs::exists(part));
  // The part keeps its size and time, so only the hash of the finished file can show that its
  // first bytes are wrong.
  corrupt_quietly(part);
  files().clear_faults();
  auto result = sync();
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->failed, std::vector<std::string>{"Sound big: checksum mismatch"});
  // The part has to go after a mismatch. If it stayed, the next run could continue from the same
  // bad bytes and fail again.
  EXPECT_FALSE(fs::exists(part));
  files().clear_events();
  result = sync();
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->downloaded, 1u);
  // The third run asks for no range, which shows that nothing of the bad part was used.
  EXPECT_EQ(transfers().at(0).range, "");
  EXPECT_EQ(sha256_hex(read(dest(big))), big.content->sha256());
}

}  // namespace
}  // namespace porvik

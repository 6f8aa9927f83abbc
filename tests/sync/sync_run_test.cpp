#include "sync/sync_run.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <future>
#include <set>

#include "app/commands.h"
#include "app/startup.h"
#include "base/app_state.h"
#include "base/dispatcher.h"
#include "sync/hashing.h"
#include "sync/local_files.h"
#include "sync/sync_fixture.h"

namespace porvik {
namespace {

namespace fs = std::filesystem;
using standin::FileEvent;

class SyncRunTest : public test::SyncTest {};

TEST_F(SyncRunTest, TheDemoLibraryArrivesWithEveryHashRightAndThenStaysPut) {
  auto result = sync();
  ASSERT_TRUE(result) << result.error();
  const auto demo = files().library(standin::demo_account_id(server->service()), true);
  ASSERT_EQ(demo.size(), 60u);
  EXPECT_EQ(result->downloaded, 60u);
  EXPECT_TRUE(result->failed.empty());
  std::set<std::string> packs;
  for (const auto& s : demo) {
    packs.insert(s.pack_code);
    EXPECT_EQ(sha256_hex(read(dest(s))), s.content->sha256()) << s.path;
  }
  EXPECT_EQ(packs.size(), 4u);
  auto listed = local_files(*lib);
  ASSERT_TRUE(listed);
  EXPECT_EQ(Json::parse(*listed).size(), 60u);

  // Progress: a start event, then one per file with filesDone rising by one.
  const auto events = progress_events();
  ASSERT_EQ(events.size(), 61u);
  for (std::size_t i = 0; i < events.size(); ++i) {
    EXPECT_EQ(events[i]["filesDone"], i);
    EXPECT_EQ(events[i]["filesTotal"], 60);
  }
  EXPECT_EQ(events.front()["bytesDone"], 0);
  EXPECT_EQ(events.back()["bytesDone"], events.back()["bytesTotal"]);
  // The first 13 characters are the brace, the quoted key and the colon, so this pins the order of
  // keys in the text sent out, which lookups by key would not notice.
  EXPECT_EQ(to_compact(events.front()).substr(0, 13), R"({"filesDone":)");

  // A second run finds everything in place and asks for nothing.
  files().clear_events();
  const std::size_t before = app.events().size();
  result = sync();
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(
      to_compact(result->to_json()),
      R"({"downloaded":0,"upToDate":60,"removed":0,"failed":[],"kept":[],"notKept":0,"room":null,"held":null})");
  EXPECT_TRUE(files().events().empty());
  ASSERT_EQ(app.events().size(), before + 1);
  EXPECT_EQ(to_compact(app.events().back().payload),
            R"({"filesDone":0,"filesTotal":0,"bytesDone":0,"bytesTotal":0})");
}

TEST_F(SyncRunTest, OnlyAFileThatIsNoLongerRightIsFetchedAgain) {
  const auto a = sound("a", "alpha content"), b = sound("b", "bravo content"),
             c = sound("c", "charlie content");
  set_library({a, b, c});
  ASSERT_TRUE(sync());
  files().clear_events();
  // Dropping one character takes the file from 13 bytes to 12, so it differs in size and the test
  // does not hang on the file's time having changed.
  const std::string short_by_one = read(dest(b)).substr(1);
  write(dest(b), short_by_one);

  auto result = sync();
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->downloaded, 1u);
  EXPECT_EQ(result->up_to_date, 2u);
  EXPECT_EQ(batches(), (std::vector<std::vector<std::string>>{{"b"}}));
  EXPECT_EQ(fetched(), std::vector<std::string>{"b"});
  EXPECT_EQ(read(dest(b)), "bravo content");
}

TEST_F(SyncRunTest, ARemovedSoundIsDeletedFromWhereverItWasAndNothingUnindexedIsTouched) {
  const auto kept = sound("kept", "kept content"), gone = sound("gone", "gone content");
  set_library({kept, gone});
  ASSERT_TRUE(sync());
  const fs::path old_folder = folder;
  write(old_folder / "PK01" / "Loops" / "my own.wav", "mine");

  folder = profile.root() / "NewFolder";
  // Both must change: the run reads the library's folder, while dest() and tree() use the
  // fixture's own. Deleting "gone" from the old folder then shows that removal is not limited to
  // the current one, and the old copy of "kept" stays behind.
  lib->folder.set(folder);
  set_library({kept});
  auto result = sync();
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->removed, 1u);
  EXPECT_EQ(result->downloaded, 1u);  // the kept sound moves to the new folder
  EXPECT_EQ(tree(old_folder), (std::vector<std::string>{"PK01/Loops/kept.wav", "PK01/Loops/my own.wav"}));
  EXPECT_EQ(tree(folder), std::vector<std::string>{"PK01/Loops/kept.wav"});
  EXPECT_FALSE(lib->db->known_files().value().contains("gone"));
}

TEST_F(SyncRunTest, AFileThatCannotTakeItsPlaceGetsNoRowAndTheRestOfItsGroupDo) {
  const auto a = sound("a", "alpha content"), b = sound("b", "bravo content"),
             c = sound("c", "charlie content");
  set_library({a, b, c});
  // A folder of the user's where b's file would go: the rename over it fails.
  write(dest(b) / "mine.txt", "mine");

  auto result = sync();
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->downloaded, 2u);
  ASSERT_EQ(result->failed.size(), 1u);
  // The text is that of Linux error 21, which a rename gives when a file would replace a
  // directory.
  EXPECT_EQ(result->failed[0], b.name + ": Is a directory (os error 21)");
  const auto known = lib->db->known_files().value();
  EXPECT_TRUE(known.contains("a"));
  EXPECT_FALSE(known.contains("b"));
  EXPECT_TRUE(known.contains("c"));
  EXPECT_EQ(read(dest(a)), "alpha content");
  EXPECT_EQ(read(dest(c)), "charlie content");
  EXPECT_EQ(read(dest(b) / "mine.txt"), "mine");
  // Every file that was verified and placed has its look recorded, so the next run trusts it.
  EXPECT_EQ(known.at("a").stamp(), file_stamp(dest(a)));
  const auto events = progress_events();
  // One start event and three files: the file that failed counts towards filesDone too, so
  // progress still reaches the total.
  ASSERT_EQ(events.size(), 4u);
  for (std::size_t i = 0; i < events.size(); ++i) EXPECT_EQ(events[i]["filesDone"], i);
}

TEST_F(SyncRunTest, TwoHundredFiftyFilesComeInBatchesOfAHundredEachAfterTheLast) {
  std::vector<standin::LibrarySound> sounds;
  // Padding to three digits makes text order and number order agree, s002 before s010, so the
  // order check below means the same either way.
  for (int i = 0; i < 250; ++i)
    sounds.push_back(sound(fmt::format("s{:03}", i), fmt::format("content {}", i)));
  set_library(sounds);
  auto result = sync();
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->downloaded, 250u);

  const auto events = files().events();
  std::vector<std::size_t> sizes;
  std::set<std::string> open_batch;  // ids of the last batch not yet served to the end
  std::size_t next_id = 0;
  for (const auto& e : events) {
    if (e.kind == FileEvent::Kind::Batch) {
      // Empty for the first batch; for the second, which starts at s100, it is empty only if s000
      // to s099 have all been logged as ended.
      EXPECT_TRUE(open_batch.empty())
          << "batch " << sizes.size() << " asked for before the last one finished";
      sizes.push_back(e.ids.size());
      for (const auto& id : e.ids) {
        EXPECT_EQ(id, sounds[next_id++].sample_id);  // manifest order
        open_batch.insert(id);
      }
    } else if (e.kind == FileEvent::Kind::FileEnd) {
      // Erasing gives 1 only for an id in the open batch, so a file served twice, or without
      // having been asked for, fails here.
      EXPECT_EQ(open_batch.erase(e.ids[0]), 1u) << e.ids[0];
    }
  }
  EXPECT_EQ(sizes, (std::vector<std::size_t>{100, 100, 50}));
}

TEST_F(SyncRunTest, NeverMoreThanFourDownloadsAreOpenOnFourConnections) {
  std::vector<standin::LibrarySound> sounds;
  for (int i = 0; i < 12; ++i) sounds.push_back(sound(fmt::format("s{}", i), std::string(1000, 'a' + i)));
  set_library(sounds);
  // The delay makes transfers overlap. Without it such small files could end before others begin,
  // and the peak of exactly four might not be reached.
  files().set_file_delay(std::chrono::milliseconds(40));
  auto result = sync();
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->downloaded, 12u);
  EXPECT_EQ(files().max_open_files(), 4);
  // Each of the four workers keeps its connection from one file to the next.
  std::set<int> connections;
  // A connection is told by its client port, and only file transfers count, so twelve files must
  // share four ports.
  for (const auto& r : server->requests()) {
    if (r.path.starts_with("/files/")) connections.insert(r.client_port);
  }
  EXPECT_EQ(connections.size(), 4u);
}

TEST_F(SyncRunTest, ASignedOutManifestChangesNothing) {
  const auto a = sound("a", "alpha"), b = sound("b", "bravo");
  set_library({a, b});
  ASSERT_TRUE(sync());
  set_library({a, sound("c", "charlie")});  // a real run would delete b and fetch c
  server->set_fault("/library/manifest", {.status = 401, .body = R"({"error":"Token revoked."})"});
  const auto before = tree(folder);
  const std::size_t events_before = app.events().size();

  auto result = sync();
  ASSERT_FALSE(result);
  // A 401 gives this fixed sentence and not the service's own "Token revoked.", unlike the 503 in
  // the next test, whose text is passed on.
  EXPECT_EQ(result.error(), "This computer was signed out.");
  EXPECT_EQ(tree(folder), before);
  EXPECT_EQ(lib->db->known_files().value().size(), 2u);
  EXPECT_EQ(app.events().size(), events_before);
  EXPECT_FALSE(lib->sync_guard.held());
}

TEST_F(SyncRunTest, ServiceFailuresEndTheRunWithTheirText) {
  const std::string entry = fmt::format(
      R"({{"sampleId":"x","packCode":"P","path":"x.wav","name":"X","type":"SHOT","instrument":"Drums","bytes":-1,"sha256":"{}"}})",
      std::string(64, 'a'));
  // The hash has its full 64 digits, so the entry is turned down for its size of -1, and the error
  // names the exact field.
  files().set_manifest_body(standin::demo_account_id(server->service()), R"({"files":[)" + entry + "]}");
  auto result = sync();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(),
            "invalid manifest: files[0].bytes: expected an integer from 0 to 18446744073709551615, found -1");

  // Lifts the fixed body so that the next run gets past the manifest and fails at the links
  // instead.
  files().set_manifest_body(standin::demo_account_id(server->service()), std::nullopt);
  set_library({sound("a", "alpha")});
  server->set_fault("/download/batch", {.status = 503, .body = R"({"error":"Links are resting."})"});
  result = sync();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "Links are resting.");
  // The count covers both runs, so it also shows that the bad manifest ended the first one before
  // any start event.
  EXPECT_EQ(progress_events().size(), 1u);  // the start event; no file finished
}

class SyncNowTest : public test::SyncTest {
 protected:
  void SetUp() override {
    test::SyncTest::SetUp();
    // The command finds its library through the state, so sharing this one lets tests inspect what
    // the command works on.
    put_library(state, lib);
  }

  std::future<CommandResult> sync_now() {
    // Shared with the callback because the answer can come after this function has returned.
    auto promise = std::make_shared<std::promise<CommandResult>>();
    auto answer = promise->get_future();
    EXPECT_TRUE(dispatcher.dispatch("sync_now", Json::object(),
                                    [promise](CommandResult r) { promise->set_value(std::move(r)); }));
    return answer;
  }

  AppState state;
  // Declared after the state it is given, so it is built later and destroyed first.
  Dispatcher dispatcher{app, state, all_commands()};
};

TEST_F(SyncNowTest, ASecondSyncWhileOneRunsIsTurnedAwayAtOnce) {
  // The command uses the saved session, not the fixture's member; without this it would answer
  // "Sign in first."
  ASSERT_TRUE(save_session(session));
  std::vector<standin::LibrarySound> sounds;
  for (int i = 0; i < 4; ++i) sounds.push_back(sound(fmt::format("s{}", i), "content"));
  set_library(sounds);
  files().set_file_delay(std::chrono::milliseconds(300));

  auto first = sync_now();
  // Wait until the first run is under way: its start event has gone out.
  for (int i = 0; i < 500 && progress_events().empty(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // The loop gives up after 500 waits of 10 ms, about five seconds, and a run that never started
  // is caught here.
  ASSERT_FALSE(progress_events().empty());
  auto second = sync_now();
  ASSERT_EQ(second.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  const CommandResult turned_away = second.get();
  ASSERT_FALSE(turned_away);
  EXPECT_EQ(turned_away.error(), "A sync is already running.");
  // A zero wait only asks whether the answer is there, which proves the refusal came while the
  // first run was still busy.
  EXPECT_EQ(first.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);  // still going

  const CommandResult done = first.get();
  ASSERT_TRUE(done) << done.error();
  EXPECT_EQ(
      done->text(),
      R"({"downloaded":4,"upToDate":0,"removed":0,"failed":[],"kept":[],"notKept":0,"room":null,"held":null})");
}

TEST_F(SyncNowTest, WithoutASessionItAsksToSignInAndSendsNothing) {
  const CommandResult answer = sync_now().get();
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), "Sign in first.");
  EXPECT_TRUE(app.events().empty());
  EXPECT_FALSE(lib->sync_guard.held());
}

}  // namespace
}  // namespace porvik

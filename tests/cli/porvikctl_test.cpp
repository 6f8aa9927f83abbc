// porvikctl as a black box: the interface other tests and scripts rely on.
#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include "common/json.h"
#include "crypto/sha256.h"
#include "platform/files.h"
#include "store/database.h"
#include "support/process.h"
#include "support/sound_files.h"
#include "support/temp_profile.h"

namespace porvik {
namespace {

namespace fs = std::filesystem;

// Each test gets a new fixture and so a new profile, while the runs within one test share it. What
// one run leaves on disk is there for the next, and several tests below depend on that.
class PorvikctlTest : public ::testing::Test {
 protected:
  // Puts the program's path in front, so `args` holds just what a user would type after porvikctl.
  // The list is taken by value because it is changed here, and the caller's stays as it was.
  test::ProcessResult run(std::vector<std::string> args, const std::string& input = "") {
    args.insert(args.begin(), PORVIKCTL_PATH);
    return test::run_process(args, profile.environment(), input);
  }
  test::TempProfile profile;
};

TEST_F(PorvikctlTest, InvokeAnswersOneJsonLineAndItsExitStatus) {
  // A refusal is an answer too: one JSON string on stdout, with exit status 1. Names are matched
  // by case, so SYNC_NOW is unknown although sync_now exists. Of the two bad set_sync_folder
  // calls, one has the wrong type and the other lacks the key.
  struct Case {
    std::vector<std::string> args;
    std::string out;
    int code;
  } cases[] = {
      {{"invoke", "app_version"}, "\"0.2.0\"\n", 0},
      {{"invoke", "SYNC_NOW"}, "\"Command SYNC_NOW not found\"\n", 1},
      {{"invoke", "local_files"}, "[]\n", 0},
      {{"invoke", "set_sync_folder", R"({"folder": 5})"},
       "\"invalid args `folder` for command `set_sync_folder`: invalid type: integer `5`, expected a "
       "string\"\n",
       1},
      {{"invoke", "set_sync_folder", "{}"},
       "\"invalid args `folder` for command `set_sync_folder`: command set_sync_folder missing required key "
       "folder\"\n",
       1},
  };
  for (const auto& c : cases) {
    auto r = run(c.args);
    EXPECT_EQ(r.out, c.out) << c.args[1];
    EXPECT_EQ(r.exit_code, c.code) << c.args[1];
  }
  // The refused changes must not leave a settings file either, so sync_settings has to answer with
  // the default folder under the profile's home.
  EXPECT_FALSE(fs::exists(profile.config_dir() / "settings.json"));
  auto settings = run({"invoke", "sync_settings"});
  EXPECT_EQ(settings.out, "{\"folder\":\"" + (profile.home() / "Music/Velmora").string() + "\"}\n");
}

TEST_F(PorvikctlTest, AFreshProfileGetsBothTablesAndSettingsOnlyAfterAChange) {
  // This run creates the database, so it must come before sqlite3 opens the file.
  ASSERT_EQ(run({"invoke", "local_files"}).exit_code, 0);
  // sqlite_master keeps each table's declaration as text, so a changed column, type or column
  // order fails the comparison. Sorting by name fixes the order of the lines.
  auto schema = test::run_process({"/usr/bin/sqlite3", (profile.data_dir() / "library.sqlite").string(),
                                   "select sql from sqlite_master where type = 'table' order by name"});
  // The declared tables exactly as declared, and our own beside them.
  EXPECT_EQ(
      schema.out,
      "CREATE TABLE file_stamps (sample_id text primary key, local_path text not null, size integer not "
      "null, modified integer not null)\n"
      "CREATE TABLE files (sample_id text primary key, pack_code text not null, path text not null, "
      "name text not null, kind text not null, instrument text not null, bpm integer, key text, bars "
      "integer, bytes integer not null, sha256 text not null, local_path text not null, synced_at text "
      "not null)\n"
      "CREATE TABLE library_packs (pack_code text primary key, files integer not null, bytes integer not "
      "null)\n"
      "CREATE TABLE packs_not_kept (pack_code text primary key)\n"
      "CREATE TABLE partial_downloads (part_path text primary key, sha256 text not null, validator text "
      "not null)\n"
      "CREATE TABLE plugins (slug text primary key, version text not null, installed_at text not null)\n"
      "CREATE TABLE unfinished_move (from_folder text not null)\n");
  EXPECT_FALSE(fs::exists(profile.config_dir() / "settings.json"));

  // The argument has a blank after the colon and the stored file has none: compact JSON is
  // written, not the caller's text. The last run is a new process, so its answer must come from
  // disk.
  auto set = run({"invoke", "set_sync_folder", R"({"folder": "/tmp/porvik sounds"})"});
  EXPECT_EQ(set.out, "null\n");
  EXPECT_EQ(*read_file(profile.config_dir() / "settings.json"), R"({"folder":"/tmp/porvik sounds"})");
  EXPECT_EQ(run({"invoke", "sync_settings"}).out, "{\"folder\":\"/tmp/porvik sounds\"}\n");
}

TEST_F(PorvikctlTest, SessionNumbersAnswersByInputLineAndKeepsState) {
  auto r = run({"session"},
               "sync_settings\n"
               "\n"
               "set_sync_folder {\"folder\":\"/srv/a\"}\n"
               "&sync_settings\n"
               "nope\n"
               "drag_icon\n"
               "drag_icon\n"
               "set_sync_folder [1]\n");
  EXPECT_EQ(r.exit_code, 0) << r.err;
  // Keyed by id, so the test holds whatever order the answers come in.
  std::map<long, Json> by_id;
  for (const auto& line : test::lines_of(r.out)) {
    auto j = Json::parse(line);
    by_id[j["id"].get<long>()] = j;
  }
  ASSERT_EQ(by_id.size(), 7u) << r.out;
  EXPECT_EQ(by_id[1]["value"]["folder"], (profile.home() / "Music/Velmora").string());
  EXPECT_EQ(by_id[3].dump(), R"({"id":3,"ok":true,"value":null})");
  EXPECT_EQ(by_id[4]["value"]["folder"], "/srv/a");
  EXPECT_EQ(by_id[5].dump(), R"({"id":5,"ok":false,"error":"Command nope not found"})");
  EXPECT_EQ(by_id[6]["value"], by_id[7]["value"]);
  EXPECT_EQ(by_id[8]["ok"], false);
}

TEST_F(PorvikctlTest, AnUncreatableDataFolderIsAFatalReport) {
  // An empty regular file takes the place of the `share` folder, so nothing can be created below
  // it.
  fs::create_directories(profile.home() / ".local");
  std::ofstream(profile.home() / ".local/share") << "";
  auto r = run({"invoke", "app_version"});
  EXPECT_NE(r.exit_code, 0);
  EXPECT_EQ(r.out, "");
  // The log cannot be kept there either, which is told first, in one line.
  const auto lines = test::lines_of(r.err);
  ASSERT_EQ(lines.size(), 2u) << r.err;
  EXPECT_TRUE(lines[0].starts_with("Velmora Porvik: no log is kept this time: ")) << r.err;
  EXPECT_TRUE(lines[1].starts_with("Failed to setup app: error encountered during setup hook: ")) << r.err;
  EXPECT_FALSE(fs::exists(profile.config_dir()));
}

TEST_F(PorvikctlTest, HelpAndUsage) {
  auto help = run({"--help"});
  EXPECT_EQ(help.exit_code, 0);
  EXPECT_NE(help.out.find("porvikctl invoke NAME [ARGS_JSON]"), std::string::npos);
  // Wrong usage exits with 2, which sets it apart from the 1 of an invoked command that fails.
  EXPECT_EQ(run({"invoke"}).exit_code, 2);
  EXPECT_EQ(run({"invoke", "app_version", "not json"}).exit_code, 2);
  EXPECT_EQ(run({"frobnicate"}).exit_code, 2);
  for (const char* seconds : {"0", "-1", "soon", "", "1e9"}) {
    const auto r = run({"sync", "--stall-after", seconds});
    EXPECT_EQ(r.exit_code, 2) << seconds;
    EXPECT_EQ(r.err, "usage: porvikctl sync [--stall-after SECONDS] [--remove-departed]\n") << seconds;
  }
}

// `porvikctl match` renders a copy and prints its path; what it is not told comes from the project setup.
TEST_F(PorvikctlTest, MatchPrintsTheCopysPath) {
  const fs::path sound = profile.home() / "Music/Velmora/PACK/Dusty Keys 03.wav";
  fs::create_directories(sound.parent_path());
  const test::WavSpec spec{2, 44100, 24};
  const std::string bytes = test::make_wav(spec, 117600);  // four beats at 90 BPM
  ASSERT_TRUE(write_file_atomic(sound, bytes));
  const std::string sha256 = sha256_hex(bytes);
  {
    // The block ends the test's own hold on the database before porvikctl opens it.
    auto db = open_library_db(profile.data_dir(), profile.config_dir());
    ASSERT_TRUE(db) << db.error();
    (*db)->record_file({.sample_id = "s1",
                        .pack_code = "PACK",
                        .path = "PACK/Dusty Keys 03.wav",
                        .name = "Dusty Keys 03",
                        .type = "LOOP",
                        .bpm = 90,
                        .key = "D min",
                        .bytes = bytes.size(),
                        .sha256 = sha256},
                       sound.string());
  }
  // From D up to F is three semitones, hence the +3 in the folder name and on stderr. Stdout has
  // the path alone, so a script can use it as it is.
  const auto copy = run({"match", "s1", "--bpm", "124", "--key", "F minor"});
  ASSERT_EQ(copy.exit_code, 0) << copy.err;
  const fs::path expected =
      profile.cache_dir() / "match" / (sha256 + "-124-+3") / "Dusty Keys 03 (124 BPM, F minor).wav";
  EXPECT_EQ(copy.out, expected.string() + "\n");
  EXPECT_EQ(copy.err, "124 BPM \u00B7 +3\n");
  EXPECT_TRUE(fs::is_regular_file(expected));

  // The project now has the sound's own tempo and key, `Dm` and `D min` being read as the same
  // key. The path printed is therefore the original's, not one in the cache.
  ASSERT_EQ(run({"invoke", "set_project_setup", R"({"bpm": 90, "key": "Dm", "match": true})"}).exit_code, 0);
  const auto same = run({"match", "s1"});
  EXPECT_EQ(same.exit_code, 0) << same.err;
  EXPECT_EQ(same.out, sound.string() + "\n");

  const auto refused = run({"match", "s1", "--key", "H minor"});
  EXPECT_EQ(refused.exit_code, 1);
  EXPECT_EQ(refused.err, "Can't match this sound: \"H minor\" is not a key\n");
  EXPECT_EQ(run({"match"}).exit_code, 2);
}

// Each run adds to the log; `porvikctl log` names the file and prints its last lines.
TEST_F(PorvikctlTest, LogKeepsEachRunAndPrintsItsLastLines) {
  ASSERT_EQ(run({"invoke", "SYNC_NOW"}).exit_code, 1);
  ASSERT_EQ(run({"invoke", "sync_now"}).exit_code, 1);
  const auto log = run({"log", "--lines", "3"});
  ASSERT_EQ(log.exit_code, 0) << log.err;
  const auto lines = test::lines_of(log.out);
  // Four lines for the three asked, because the file's path comes first. The other three all
  // belong to the sync_now run, so the log command shows nothing of its own run.
  ASSERT_EQ(lines.size(), 4u) << log.out;
  EXPECT_EQ(lines[0], path_to_utf8(profile.data_dir() / "logs" / "porvik.log"));
  EXPECT_TRUE(lines[1].ends_with("] info: started: Velmora Porvik 0.2.0 on linux-x64")) << lines[1];
  EXPECT_TRUE(lines[2].ends_with("] warning: sync_now: Sign in first.")) << lines[2];
  EXPECT_TRUE(lines[3].ends_with("] info: stopped: exit code 1")) << lines[3];
  EXPECT_NE(lines[1].find(" porvikctl["), std::string::npos) << lines[1];
  EXPECT_EQ(run({"log", "--lines", "many"}).exit_code, 2);
}

// A log folder that cannot be made is told once on stderr; the command still runs.
TEST_F(PorvikctlTest, AnUnwritableLogFolderIsToldOnceAndTheProgramRunsOn) {
  // The data folder has to exist first, since std::ofstream makes no folders. Only `logs` is
  // blocked here, so the failure is not fatal.
  fs::create_directories(profile.data_dir());
  std::ofstream(profile.data_dir() / "logs") << "a file where the log folder goes";
  const auto r = run({"invoke", "app_version"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "\"0.2.0\"\n");
  EXPECT_EQ(r.err, "Velmora Porvik: no log is kept this time: Not a directory (os error 20)\n");
}

}  // namespace
}  // namespace porvik

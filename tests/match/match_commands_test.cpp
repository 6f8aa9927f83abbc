/*
 * Runs the sound-matching commands through the real dispatcher against a temporary profile whose
 * library holds a few small generated sounds. The fixture starts the app, writes each sound to
 * disk and records it in the database; the tests then send JSON arguments and check the answer,
 * the file it points to and the copies folder. Most requests go by way of the command names, while
 * cancelling, a missing synthesizer and trimming call the match functions directly, since there
 * the test has to supply the condition itself. Answers may come later through a callback, so the
 * helpers wait for them.
 */
#include "match/match_commands.h"

#include <gtest/gtest.h>

#include <future>
#include <numbers>

#include "app/commands.h"
#include "app/startup.h"
#include "base/app_state.h"
#include "base/dispatcher.h"
#include "crypto/sha256.h"
#include "match/audio.h"
#include "match/copy_cache.h"
#include "match/matched_sound.h"
#include "platform/files.h"
#include "store/database.h"
#include "support/sound_files.h"
#include "support/temp_profile.h"
#include "support/test_app.h"
#include "sync/library.h"

namespace porvik {
namespace {

namespace fs = std::filesystem;

// A sine at 440 Hz, stereo 16-bit, `seconds` long.
std::string sine_wav(double seconds) {
  const test::WavSpec spec{2, 44100, 16};
  return test::riff_wave(
      test::fmt_chunk(spec) +
      test::riff_chunk("data", test::samples(spec, std::uint32_t(seconds * 44100), [](std::uint32_t i) {
                         // Half of full scale, computed from the frame number, so both channels
                         // carry the same wave.
                         return 0.5 * std::sin(2 * std::numbers::pi * 440.0 * i / 44100);
                       })));
}

// Every test gets a fresh profile and library, so copies made by one test cannot be served to
// another.
class MatchCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(run_startup(app, state));
    folder = state.get<Library>().folder.copy();
    // Four beats at 90 BPM last 4 * 60 / 90 = 2.67 s. The later check of the stretched length
    // relies on this being a whole number of beats.
    add("loop-1", "Dusty Keys 03", "LOOP", 90, "D min", "PACK/Dusty Keys 03.wav", sine_wav(60.0 / 90 * 4));
    add("shot-1", "Stab", "SHOT", 128, "C maj", "PACK/Stab.wav", sine_wav(0.25));
    // With neither a tempo nor a key on record there is nothing to match, whatever the project
    // asks for.
    add("plain-1", "Noise", "LOOP", std::nullopt, std::nullopt, "PACK/Noise.wav", sine_wav(0.25));
    // Four beats at 120 BPM (the file has no tempo event of its own): two seconds.
    add("midi-1", "Chords", "MIDI", 100, "A min", "MIDI/Chords.mid",
        test::make_midi({{0, 96, 60}, {96, 96, 64}, {192, 96, 67}, {288, 96, 72}}, 384));
    // The recorded hash is that of these broken bytes, so the file counts as unchanged and the
    // failure comes from reading the sound.
    add("bad-1", "Broken", "LOOP", 100, "A min", "PACK/Broken.wav", "RIFF nonsense");
    // The audio is good and only the recorded key cannot be read.
    add("odd-1", "Odd", "LOOP", 100, "H dorian", "PACK/Odd.wav", sine_wav(0.25));
  }

  void add(const std::string& id, const std::string& name, const std::string& type,
           std::optional<std::int64_t> bpm, std::optional<std::string> key, const std::string& path,
           const std::string& bytes) {
    // Size and hash are taken from the very bytes written below, so record and disk agree. A test
    // that wants a changed file must overwrite it after this.
    ManifestFile f{.sample_id = id,
                   .pack_code = "PACK",
                   .path = path,
                   .name = name,
                   .type = type,
                   .instrument = "Keys",
                   .bpm = bpm,
                   .key = std::move(key),
                   .bytes = bytes.size(),
                   .sha256 = sha256_hex(bytes)};
    fs::create_directories((folder / path).parent_path());
    ASSERT_TRUE(write_file_atomic(folder / path, bytes));
    state.get<Library>().db->record_file(f, path_text(folder / path));
  }

  CommandResult call(std::string_view name, Json args) {
    // The callback holds the promise by reference, so this method must not return before the
    // answer has arrived; waiting on the future ensures that, on whichever thread the command
    // runs.
    std::promise<CommandResult> answer;
    EXPECT_TRUE(
        dispatcher.dispatch(name, std::move(args), [&](CommandResult r) { answer.set_value(std::move(r)); }));
    return answer.get_future().get();
  }

  Json matched(const std::string& id, double bpm, Json key) {
    auto answer = call("matched_sound", {{"sampleId", id}, {"bpm", bpm}, {"key", std::move(key)}});
    // EXPECT and not ASSERT, because ASSERT returns without a value and so cannot be used in a
    // method that returns one. After a failure the caller gets a null Json.
    EXPECT_TRUE(answer) << answer.error();
    return answer ? answer->value() : Json();
  }

  fs::path copies() const { return match::copies_folder(profile.cache_dir()); }

  std::string hash_of(const std::string& id) {
    auto found = state.get<Library>().db->find_file(id);
    // The lookup can fail, or succeed and find no row; both give an empty string, so the
    // comparison in the test fails instead of reading an empty result.
    return found && *found ? (*found)->file.sha256 : std::string();
  }

  // Members are built in this order and destroyed in reverse. The dispatcher works on app and
  // state and must stay below them, and the profile outlives them all.
  test::TempProfile profile;
  test::TestApp app;
  AppState state;
  Dispatcher dispatcher{app, state, all_commands()};
  fs::path folder;
};

TEST_F(MatchCommandsTest, ProjectSetupIsKeptBesideTheVolume) {
  // Nothing has been saved yet, so these are the defaults.
  EXPECT_EQ(call("project_setup", Json::object())->text(), R"({"bpm":120.0,"key":null,"match":false})");
  // The tempo is rounded to one decimal (97.46 becomes 97.5) and the key is put into its full name
  // before saving, so the answer shows what was kept and not what was sent.
  auto set = call("set_project_setup", {{"bpm", 97.46}, {"key", "Fm"}, {"match", true}});
  ASSERT_TRUE(set) << set.error();
  EXPECT_EQ(set->text(), R"({"bpm":97.5,"key":"F minor","match":true})");
  EXPECT_EQ(call("project_setup", Json::object())->text(), set->text());
  EXPECT_TRUE(fs::exists(profile.config_dir() / "project-setup"));
  EXPECT_EQ(call("set_project_setup", {{"bpm", 124}, {"key", nullptr}, {"match", false}})->text(),
            R"({"bpm":124.0,"key":null,"match":false})");

  // 39.9 lies just under the lower limit of 40 and 251 just over the upper one of 250. Each row
  // has one wrong value, so the message can only come from that value.
  const struct {
    Json args;
    const char* error;
  } refused[] = {
      {{{"bpm", 39.9}, {"key", nullptr}, {"match", true}}, "The tempo must be from 40 to 250 BPM."},
      {{{"bpm", 251}, {"key", nullptr}, {"match", true}}, "The tempo must be from 40 to 250 BPM."},
      {{{"bpm", 120}, {"key", "H minor"}, {"match", true}}, "\"H minor\" is not a key."},
  };
  for (const auto& r : refused) {
    auto answer = call("set_project_setup", r.args);
    ASSERT_FALSE(answer) << r.args;
    EXPECT_EQ(answer.error(), r.error);
  }
  // A tempo of the wrong JSON type is refused too; its message is left open here.
  EXPECT_FALSE(call("set_project_setup", {{"bpm", "fast"}, {"key", nullptr}, {"match", true}}));
  // What was refused changed nothing.
  EXPECT_EQ(call("project_setup", Json::object())->text(), R"({"bpm":124.0,"key":null,"match":false})");
}

TEST_F(MatchCommandsTest, MatchesWhatAppliesAndServesTheCopy) {
  const Json loop = matched("loop-1", 124, "F minor");
  EXPECT_EQ(loop["name"], "Dusty Keys 03 (124 BPM, F minor).wav");
  EXPECT_EQ(loop["bpm"], 124.0);
  // From D to F is three semitones up, and the mode stays minor.
  EXPECT_EQ(loop["shift"], 3);
  EXPECT_EQ(loop["applied"], "124 BPM \u00B7 +3");
  const fs::path copy = path_from_text(loop["path"].get<std::string>());
  // The folder name joins the source's hash, the tempo and the signed shift, so changed bytes or
  // another setting lead to another copy. The readable name is kept for the file itself.
  EXPECT_EQ(copy, copies() / (hash_of("loop-1") + "-124-+3") / "Dusty Keys 03 (124 BPM, F minor).wav");
  auto audio = match::read_audio(copy);
  ASSERT_TRUE(audio) << audio.error();
  EXPECT_EQ(audio->channels, 2);
  // The stretch has to hit the exact frame: 4 * 60 / 124 * 44100 = 85354.8, rounded to 85355.
  EXPECT_EQ(audio->frames(), std::size_t(std::llround(4 * 60.0 / 124 * 44100)));
  // The page may load it, and nothing else is beside it.
  EXPECT_TRUE(app.served(copy)) << copy;
  EXPECT_EQ(std::distance(fs::directory_iterator(copy.parent_path()), fs::directory_iterator()), 1);

  // Asked again, the same copy is served without a new render.
  const auto stamp = fs::last_write_time(copy) - std::chrono::hours(1);
  // Set back an hour, the file time shows clearly whether serving the copy renews it. Trimming
  // goes by this time, so a copy in use must not keep its old one.
  fs::last_write_time(copy, stamp);
  EXPECT_EQ(matched("loop-1", 124, "F minor"), loop);
  EXPECT_GT(fs::last_write_time(copy), stamp);

  // A one-shot is only shifted; its relative key needs nothing.
  const Json shot = matched("shot-1", 124, "D major");
  EXPECT_EQ(shot["name"], "Stab (D major).wav");
  // The tempo is null although the request gave 124 and the record says 128: a one-shot is not
  // stretched.
  EXPECT_EQ(shot["bpm"], nullptr);
  EXPECT_EQ(shot["applied"], "+2");
  const Json relative = matched("shot-1", 124, "A minor");
  // C major and A minor share their notes, so the shift is 0 and the answer points to the synced
  // file itself instead of a copy.
  EXPECT_EQ(relative["path"], path_text(folder / "PACK/Stab.wav"));
  EXPECT_EQ(relative["name"], "Stab.wav");
  EXPECT_EQ(relative["applied"], "");
  // Without a project key a loop is only stretched; a sound with neither plays as it is.
  EXPECT_EQ(matched("loop-1", 100, nullptr)["name"], "Dusty Keys 03 (100 BPM, D minor).wav");
  EXPECT_EQ(matched("plain-1", 100, "F minor")["path"], path_text(folder / "PACK/Noise.wav"));

  // A MIDI file: its copy is a MIDI file with the tempo and its notes moved.
  const Json midi = matched("midi-1", 124, "B minor");
  EXPECT_EQ(midi["name"], "Chords (124 BPM, B minor).mid");
  EXPECT_EQ(midi["shift"], 2);
  const auto midi_bytes = read_file(path_from_text(midi["path"].get<std::string>()));
  ASSERT_TRUE(midi_bytes);
  // The file gets the project's own tempo: 60,000,000 / 124 = 483,871 µs a beat, which is 07 62 1F
  // in hex. Scaling the default 500,000 by the recorded 100 BPM would give 403,226 instead.
  EXPECT_NE(midi_bytes->find("\xFF\x51\x03\x07\x62\x1F"), std::string::npos);  // 483,871 µs
}

TEST_F(MatchCommandsTest, FailuresSayWhyAndLeaveNothingBehind) {
  // The causes are kept apart: the broken sound is asked for without a key, the odd key sits in
  // the sound's record in one row and in the request in another, and "gone" was never added.
  const struct {
    Json args;
    std::string error;
  } cases[] = {
      {{{"sampleId", "bad-1"}, {"bpm", 124}, {"key", nullptr}},
       "Can't match this sound: the sound cannot be read"},
      {{{"sampleId", "odd-1"}, {"bpm", 124}, {"key", "F minor"}},
       "Can't match this sound: \"H dorian\" is not a key"},
      {{{"sampleId", "loop-1"}, {"bpm", 300}, {"key", nullptr}},
       "Can't match this sound: The tempo must be from 40 to 250 BPM."},
      {{{"sampleId", "loop-1"}, {"bpm", 124}, {"key", "F lydian"}},
       "Can't match this sound: \"F lydian\" is not a key"},
      {{{"sampleId", "gone"}, {"bpm", 124}, {"key", nullptr}},
       "Can't match this sound: it is not on this computer"},
  };
  for (const auto& c : cases) {
    auto answer = call("matched_sound", c.args);
    ASSERT_FALSE(answer) << c.args;
    // Only the start is compared, so a message may go on with further detail.
    EXPECT_TRUE(answer.error().starts_with(c.error)) << answer.error();
  }
  // A cache folder that cannot be written: the system's reason, and no copy.
  fs::create_directories(profile.cache_dir());
  // With a plain file at the path of the copies folder, no folder can be created there.
  ASSERT_TRUE(write_file_atomic(copies(), "a file in the folder's way"));
  auto blocked = call("matched_sound", {{"sampleId", "loop-1"}, {"bpm", 124}, {"key", nullptr}});
  ASSERT_FALSE(blocked);
  EXPECT_TRUE(blocked.error().starts_with("Can't match this sound: ")) << blocked.error();
}

TEST_F(MatchCommandsTest, AFileChangedSinceItWasSyncedIsNotMatched) {
  // This replaces the 2.67 s loop by one second of sound and leaves the record alone, so the file
  // no longer has the recorded hash.
  ASSERT_TRUE(write_file_atomic(folder / "PACK/Dusty Keys 03.wav", sine_wav(1.0)));
  auto answer = call("matched_sound", {{"sampleId", "loop-1"}, {"bpm", 124}, {"key", nullptr}});
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), "Can't match this sound: the file has changed since it was synced");
  // The folder may be absent or empty, either will do. Its existence is tested first because
  // is_empty throws for a path that is not there.
  EXPECT_FALSE(fs::exists(copies()) && !fs::is_empty(copies()));
}

TEST_F(MatchCommandsTest, ADragTakesNoTurnFromThePlayer) {
  // The player's render gives way to its next request, never to a drag made meanwhile.
  auto& turns = state.get<Match>().latest_request;
  const auto before = turns.load();
  EXPECT_TRUE(
      call("matched_sound", {{"sampleId", "shot-1"}, {"bpm", 124}, {"key", "D major"}, {"drag", true}}));
  // The counter is what tells a running render that a newer request has come. A drag that raised
  // it would cancel the sound the player is waiting for.
  EXPECT_EQ(turns.load(), before);
  matched("shot-1", 124, "D major");
  EXPECT_EQ(turns.load(), before + 1);
}

TEST_F(MatchCommandsTest, AMidiFileIsHeardThroughTheSynthesizer) {
  const auto synth = match::find_midi_synth();
  if (!synth) GTEST_SKIP() << "FluidSynth or a General MIDI SoundFont is not installed";
  EXPECT_EQ(call("midi_playable", Json::object())->text(), "true");
  const auto length_of = [](const Json& heard) {
    auto audio = match::read_audio(path_from_text(heard["path"].get<std::string>()));
    EXPECT_TRUE(audio) << heard;
    // A length of 0 makes the lower bounds in the test fail as well.
    if (!audio) return 0.0;
    EXPECT_EQ(audio->channels, 2);
    float peak = 0;
    for (float s : audio->samples) peak = std::max(peak, std::abs(s));
    // The limit is well above zero, so a render with only faint noise in it fails too.
    EXPECT_GT(peak, 0.5f) << "the render is silent";
    EXPECT_LE(peak, 1.0f);
    return double(audio->frames()) / audio->sample_rate;
  };

  // As it is: four beats at 120 BPM, and the last note's short release.
  auto plain = call("midi_sound", {{"sampleId", "midi-1"}});
  ASSERT_TRUE(plain) << plain.error();
  EXPECT_EQ(plain->value()["name"], "Chords.wav");
  EXPECT_EQ(plain->value()["applied"], "");
  const double seconds = length_of(plain->value());
  // Four beats of half a second are the least the render may last; the extra second leaves room
  // for the release.
  EXPECT_GE(seconds, 2.0);
  EXPECT_LE(seconds, 2.0 + 1.0);
  EXPECT_TRUE(app.served(path_from_text(plain->value()["path"].get<std::string>())));

  // Matched: at 124 BPM the four beats take 1.94 s.
  auto matched_midi =
      call("midi_sound", {{"sampleId", "midi-1"}, {"match", true}, {"bpm", 124}, {"key", "B minor"}});
  // The same file now goes through both steps: the notes and tempo are matched first as the name
  // shows, and the answer is still a WAV file.
  ASSERT_TRUE(matched_midi) << matched_midi.error();
  EXPECT_EQ(matched_midi->value()["name"], "Chords (124 BPM, B minor).wav");
  EXPECT_EQ(matched_midi->value()["applied"], "124 BPM \u00B7 +2");
  const double faster = length_of(matched_midi->value());
  EXPECT_GE(faster, 4 * 60.0 / 124);
  EXPECT_LE(faster, 4 * 60.0 / 124 + 1.0);
  // Nothing of the synthesizer's work is left beside the copies.
  for (const auto& entry : fs::recursive_directory_iterator(copies()))
    EXPECT_FALSE(entry.path().filename().string().starts_with(".")) << entry.path();
}

TEST_F(MatchCommandsTest, MidiFilesCannotBeHeardWithoutASoundFont) {
  // The only SoundFont offered does not exist, so the search finds nothing even on a machine that
  // has the synthesizer.
  EXPECT_FALSE(match::find_midi_synth({profile.cache_dir() / "none.sf2"}));
  auto found = state.get<Library>().db->find_file("midi-1");
  // The first test is for the query, the second for the row; only after both may the double
  // dereference below be used.
  ASSERT_TRUE(found && *found);
  // A synthesizer that is not there: the reason, and no copy.
  auto heard = match::midi_sound(**found, std::nullopt, {profile.cache_dir() / "no-such-program", "x.sf2"},
                                 profile.cache_dir(), match::kDefaultCacheCap);
  ASSERT_FALSE(heard);
  EXPECT_TRUE(heard.error().starts_with("This MIDI file cannot be played: the synthesizer could not"))
      << heard.error();
  EXPECT_FALSE(fs::exists(copies()) && !fs::is_empty(copies()));
}

TEST_F(MatchCommandsTest, ACancelledRenderLeavesNoCopy) {
  auto found = state.get<Library>().db->find_file("loop-1");
  ASSERT_TRUE(found && *found);
  // The last argument is asked whether to give up and says yes from the first call. Going past the
  // dispatcher makes the cancelling certain instead of a matter of timing.
  auto result = match::match_sound(**found, {124, match::parse_key("F minor").value()}, profile.cache_dir(),
                                   match::kDefaultCacheCap, [] { return true; });
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "Can't match this sound: a newer request took its place");
  EXPECT_FALSE(fs::exists(copies()) && !fs::is_empty(copies()));
}

TEST_F(MatchCommandsTest, TheCapRemovesTheLeastRecentlyUsedCopies) {
  const Json first = matched("shot-1", 124, "D major");
  const Json second = matched("shot-1", 124, "E major");
  const Json third = matched("shot-1", 124, "F major");
  // The three copies are one sound shifted by 2, 4 and 5 semitones at unchanged length, so one
  // size stands for all of them and a cap of 2 * size has room for two.
  const auto size = fs::file_size(path_from_text(first["path"].get<std::string>()));
  // The first is used again, so the second is the oldest.
  const auto now = fs::file_time_type::clock::now();
  // The times are set by hand, so the order of use differs from the order of making: by age of
  // making the first copy would go, by last use the second does.
  fs::last_write_time(path_from_text(second["path"].get<std::string>()), now - std::chrono::hours(3));
  fs::last_write_time(path_from_text(third["path"].get<std::string>()), now - std::chrono::hours(2));
  fs::last_write_time(path_from_text(first["path"].get<std::string>()), now - std::chrono::hours(1));
  match::trim_copies(copies(), 2 * size, path_from_text(third["path"].get<std::string>()));
  EXPECT_TRUE(fs::exists(path_from_text(first["path"].get<std::string>())));
  EXPECT_FALSE(fs::exists(path_from_text(second["path"].get<std::string>())));
  // Each copy has a folder of its own, which must go with it or empty folders would pile up.
  EXPECT_FALSE(fs::exists(path_from_text(second["path"].get<std::string>()).parent_path()));
  EXPECT_TRUE(fs::exists(path_from_text(third["path"].get<std::string>())));
  // The copy just made stays even alone beyond the cap.
  match::trim_copies(copies(), 0, path_from_text(third["path"].get<std::string>()));
  // With a cap of 0 even the first copy goes, though it was used an hour later than this one; the
  // path passed as the last argument is exempt.
  EXPECT_TRUE(fs::exists(path_from_text(third["path"].get<std::string>())));
  EXPECT_FALSE(fs::exists(path_from_text(first["path"].get<std::string>())));
}

TEST_F(MatchCommandsTest, StartUpServesTheCopiesFolder) {
  // No command has run at this point, so the entry comes from start-up alone.
  EXPECT_EQ(app.also_served(), std::vector<fs::path>{copies()});
}

}  // namespace
}  // namespace porvik

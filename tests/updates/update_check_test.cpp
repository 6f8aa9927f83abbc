#include "updates/update_check.h"

#include <gtest/gtest.h>

#include "base/clock.h"
#include "base/runtime.h"
#include "menubar/tasks.h"
#include "support/test_app.h"
#include "updates/update_fixture.h"

namespace porvik {
namespace {

using standin::ReleaseScenario;
using test::TestApp;

// The one archive path expected in every scenario that downloads, whichever manifest form
// announced it.
constexpr std::string_view kArchivePath = "/porvik/releases/VelmoraPorvik-0.3.0-linux-x86_64.zip";

// A row with neither `installed` nor `failure` expects UpToDate. If `installed` is set, `failure`
// is never looked at.
struct ScenarioCase {
  ReleaseScenario scenario;
  std::optional<std::string> installed;  // the version, when the check installs it
  std::optional<std::string> failure;    // the failure text (its start), when it fails
  // True also for the rows that fail on their signature, because the archive has been fetched by
  // the time it is refused.
  bool downloads;
};

// GoogleTest uses this to print the parameter; without it a failing case would show the struct's
// raw bytes.
std::ostream& operator<<(std::ostream& out, const ScenarioCase& c) {
  return out << standin::release_scenario_name(c.scenario);
}

// WithParamInterface adds only the parameter. TestWithParam would bring in a second
// ::testing::Test base beside the fixture's own.
class UpdateScenarioTest : public test::UpdateFixture, public ::testing::WithParamInterface<ScenarioCase> {};

TEST_P(UpdateScenarioTest, DownloadsVerifiesAndInstallsOnlyWhatItShould) {
  const ScenarioCase& c = GetParam();
  start_standin(c.scenario);
  TestApp app;

  const UpdateOutcome outcome = check_for_update(app, settings());

  // The whole list is compared, so an extra, repeated or reordered request fails the test as
  // surely as a missing one.
  std::vector<std::string> expected_paths = {"/porvik/latest.json"};
  if (c.downloads) expected_paths.emplace_back(kArchivePath);
  EXPECT_EQ(requested_paths(), expected_paths);

  // The program text is the literal 0.3.0, so a row that installs some other version would need
  // this branch changed too.
  if (c.installed) {
    ASSERT_TRUE(std::holds_alternative<update::Installed>(outcome));
    EXPECT_EQ(std::get<update::Installed>(outcome).version, *c.installed);
    EXPECT_EQ(installed_program(), "version 0.3.0");
    ASSERT_EQ(app.events().size(), 1u);
    EXPECT_EQ(app.events()[0].name, "update-ready");
    EXPECT_EQ(app.events()[0].payload, Json(*c.installed));
    // Everything below demands an untouched program and no events, so an installed row must leave
    // here.
    return;
  }
  EXPECT_EQ(installed_program(), "version 0.2.0");
  EXPECT_TRUE(app.events().empty());
  if (c.failure) {
    ASSERT_TRUE(std::holds_alternative<update::Failed>(outcome));
    // Only the start is compared, which lets a row stop before a part that varies: the WrongKey
    // text ends just where the key would be named.
    EXPECT_TRUE(std::get<update::Failed>(outcome).text.starts_with(*c.failure))
        << std::get<update::Failed>(outcome).text;
  } else {
    EXPECT_TRUE(std::holds_alternative<update::UpToDate>(outcome));
  }
}

// Rows that fail on the manifest (server error, platform, date) stop after one request. Rows that
// fail on the signature have `downloads` set, and still must leave version 0.2.0 in place.
INSTANTIATE_TEST_SUITE_P(
    Scenarios, UpdateScenarioTest,
    ::testing::Values(
        ScenarioCase{ReleaseScenario::Newer, "0.3.0", std::nullopt, true},
        ScenarioCase{ReleaseScenario::NewerDynamic, "0.3.0", std::nullopt, true},
        ScenarioCase{ReleaseScenario::Legacy, "0.3.0", std::nullopt, true},
        ScenarioCase{ReleaseScenario::Current, std::nullopt, std::nullopt, false},
        ScenarioCase{ReleaseScenario::Older, std::nullopt, std::nullopt, false},
        ScenarioCase{ReleaseScenario::NoContent, std::nullopt, std::nullopt, false},
        ScenarioCase{ReleaseScenario::ServerError, std::nullopt,
                     "Could not fetch a valid release JSON from the remote", false},
        ScenarioCase{ReleaseScenario::WrongKey, std::nullopt, "the signature was made with key ", true},
        ScenarioCase{ReleaseScenario::OtherVersion, std::nullopt,
                     "the signature is for version 0.3.1, not 0.3.0", true},
        ScenarioCase{ReleaseScenario::NoVersion, std::nullopt, "the signature names no version", true},
        ScenarioCase{ReleaseScenario::PluginSignature, std::nullopt,
                     "the signature is a plug-in installer's, not a release's", true},
        ScenarioCase{ReleaseScenario::BadSignature, std::nullopt, "the signature does not match the file",
                     true},
        ScenarioCase{ReleaseScenario::OtherPlatform, std::nullopt,
                     "the release has none of the platforms linux-x86_64-zip, linux-x86_64", false},
        ScenarioCase{ReleaseScenario::BadDate, std::nullopt,
                     "invalid release JSON: `pub_date` `yesterday` is not an RFC 3339 date-time", false}),
    [](const auto& info) {
      // GoogleTest allows only letters, digits and underscores in these names, so the hyphens go.
      // The results must stay unique, so two scenario names may not differ by hyphens alone.
      std::string name(standin::release_scenario_name(info.param.scenario));
      std::erase(name, '-');
      return name;
    });

using UpdateCheckTest = test::UpdateFixture;

TEST_F(UpdateCheckTest, SendsTheUpdatersOwnHeaders) {
  start_standin(ReleaseScenario::Newer);
  TestApp app;
  ASSERT_TRUE(std::holds_alternative<update::Installed>(check_for_update(app, settings())));
  const auto requests = server_->requests();
  // Asserted, not just expected, because requests[1] is read below. The first request is the
  // manifest, the second the archive.
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].header("Accept"), "application/json");
  EXPECT_EQ(requests[1].header("Accept"), "application/octet-stream");
  for (const auto& r : requests) EXPECT_EQ(r.header("User-Agent"), updater_user_agent());
  EXPECT_TRUE(updater_user_agent().starts_with("VelmoraPorvik-Updater/"));
}

TEST_F(UpdateCheckTest, AnInstalledReleaseIsNotInstalledAgainBeforeTheRestart) {
  start_standin(ReleaseScenario::Newer);
  TestApp app;
  const auto s = settings();
  ASSERT_TRUE(std::holds_alternative<update::Installed>(check_for_update(app, s)));
  // Drops the first check's two requests, so the path list below shows the second check alone: it
  // reads the manifest again but doesn't fetch the archive. The event count is not reset, and
  // staying at 1 shows that no second update-ready was sent.
  server_->clear_requests();
  EXPECT_TRUE(std::holds_alternative<update::UpToDate>(check_for_update(app, s)));
  EXPECT_EQ(requested_paths(), std::vector<std::string>{"/porvik/latest.json"});
  EXPECT_EQ(app.events().size(), 1u);
}

TEST_F(UpdateCheckTest, FailuresBeforeAnyAnswer) {
  start_standin(ReleaseScenario::Newer);
  TestApp app;

  auto unreachable = settings();
  // Port 1 on the loopback address is one where no server is expected to listen, so the connection
  // fails before any HTTP reply.
  unreachable.config.endpoints = {"https://127.0.0.1:1/porvik/latest.json"};
  auto outcome = check_for_update(app, unreachable);
  ASSERT_TRUE(std::holds_alternative<update::Failed>(outcome));
  EXPECT_EQ(std::get<update::Failed>(outcome).text, "Can't reach Velmora. Check your internet connection.");

  // Without the test authority the stand-in's certificate is not trusted.
  auto untrusted = settings();
  untrusted.config.ca_file.clear();
  outcome = check_for_update(app, untrusted);
  ASSERT_TRUE(std::holds_alternative<update::Failed>(outcome));
  // A certificate that can't be verified gives the user the same text as a server that can't be
  // reached.
  EXPECT_EQ(std::get<update::Failed>(outcome).text, "Can't reach Velmora. Check your internet connection.");

  auto plain_http = settings();
  // This addresses the same running server through its plain base URL, so it is the scheme that
  // makes the check fail, not a missing server.
  plain_http.config.endpoints = {server_->base_url() + "/porvik/latest.json"};
  outcome = check_for_update(app, plain_http);
  ASSERT_TRUE(std::holds_alternative<update::Failed>(outcome));
  EXPECT_TRUE(std::get<update::Failed>(outcome).text.ends_with("is not https"));

  // The fault covers the archive only. The manifest is still served and names a newer release, so
  // the check gets as far as the download before it meets the 404.
  server_->set_fault("/porvik/releases/VelmoraPorvik-0.3.0-linux-x86_64.zip",
                     {.status = 404, .body = "gone"});
  outcome = check_for_update(app, settings());
  ASSERT_TRUE(std::holds_alternative<update::Failed>(outcome));
  EXPECT_EQ(std::get<update::Failed>(outcome).text, "Download request failed with status: 404 Not Found");

  // Checked once for all four failures: nothing in between restores the program or clears the
  // events, so a change made by any of them would show here.
  EXPECT_EQ(installed_program(), "version 0.2.0");
  EXPECT_TRUE(app.events().empty());
}

// A copy of the program whose folder is not provably the product's own (no marker: it may share
// ~/.local/bin with other files), or that the package manager installed, downloads nothing and
// changes nothing; the check tells how to update instead.
TEST_F(UpdateCheckTest, ACopyThatMayNotReplaceItsFolderIsToldHowToUpdate) {
  start_standin(ReleaseScenario::Newer);
  // Stands for a file that shares the folder with the program; it is read back after each row to
  // show that it was left alone.
  ASSERT_TRUE(write_file_atomic(program_folder() / "notes.txt", "the user's own"));
  const std::string download_text =
      "Version 0.3.0 is available. Download it from the Velmora website to update.";
  const std::string package_text =
      "Version 0.3.0 is available. Update Velmora Porvik with your system's package manager.";
  // A row without a marker has the file removed. The third marker does say `"updates":"self"`, but
  // for another product, so it gives no right to replace the folder and is answered like a missing
  // one.
  const struct {
    const char* name;
    std::optional<std::string> marker;
    std::string text;
  } cases[] = {
      {"no marker", std::nullopt, download_text},
      {"the package's marker", std::string(kPackagedMarker), package_text},
      {"another product's marker", R"({"product":"com.example.other","updates":"self"})", download_text},
  };
  for (const auto& c : cases) {
    if (c.marker) {
      ASSERT_TRUE(write_file_atomic(marker_path(), *c.marker));
    } else {
      std::filesystem::remove(marker_path());
    }
    server_->clear_requests();
    // A new app for each row, so the empty event list below speaks for this row only.
    TestApp app;
    const UpdateOutcome outcome = check_for_update(app, settings());
    ASSERT_TRUE(std::holds_alternative<update::UpdateElsewhere>(outcome)) << c.name;
    EXPECT_EQ(std::get<update::UpdateElsewhere>(outcome).version, "0.3.0");
    EXPECT_EQ(std::get<update::UpdateElsewhere>(outcome).text, c.text) << c.name;
    // The same text reaches both callers: as the payload sent to the page, and as an error, not a
    // value, for the command.
    EXPECT_EQ(update_checked_payload(outcome), Json(c.text));
    EXPECT_EQ(update_outcome_answer(outcome).error(), c.text);
    EXPECT_EQ(requested_paths(), std::vector<std::string>{"/porvik/latest.json"}) << c.name;
    EXPECT_TRUE(app.events().empty());
    EXPECT_EQ(installed_program(), "version 0.2.0");
    EXPECT_EQ(read_file(program_folder() / "notes.txt").value_or(""), "the user's own");
  }
  EXPECT_EQ(shelf_->counts().downloads, 0);
}

// Whatever the media host sends, the check's memory stays bounded: a manifest is held only up to
// its limit, a release streams to a file of its own up to its limit, and an oversized or endless
// reply ends with a clear text and leaves no file behind.
TEST_F(UpdateCheckTest, OversizedAndEndlessRepliesEndClearlyAndLeaveNothing) {
  start_standin(ReleaseScenario::Newer);
  // Temporary files are steered into a folder of the test's own, so that anything left behind can
  // be seen below. The variable has to be set before the first check runs.
  const auto temp = profile_.root() / "tmp";
  std::filesystem::create_directories(temp);
  profile_.set_env("TMPDIR", temp.string());
  const std::string archive_path(kArchivePath);
  // An endless reply never finishes by itself, so only the limit can end it. The oversized
  // manifest is exactly one byte over its limit, which pins the boundary from above.
  const struct {
    const char* name;
    std::string path;
    standin::Fault fault;
    std::string text;
  } cases[] = {
      {"endless manifest",
       "/porvik/latest.json",
       {.body = R"({"version":"0.3.0","notes":")", .endless = true, .filler = "x"},
       "The server's reply was too large."},
      {"oversized manifest",
       "/porvik/latest.json",
       {.status = 200, .body = std::string(kMaxReleaseManifestBytes + 1, ' ')},
       "The server's reply was too large."},
      {"endless release",
       archive_path,
       {.endless = true, .filler = "PK"},
       "the release download is larger than any release may be"},
      {"oversized release",
       archive_path,
       {.status = 200, .body = "PK" + std::string(3 << 20, 'x')},
       "the release download is larger than any release may be"},
  };
  for (const auto& c : cases) {
    // Without this the manifest fault of the first rows would still be in force, and the release
    // rows would fail before asking for the archive.
    server_->clear_faults();
    server_->set_fault(c.path, c.fault);
    auto s = settings();
    // Lowers the release limit to 2 << 20, or 2,097,152 bytes, to keep the test small. The
    // oversized release is 2 + (3 << 20), or 3,145,730 bytes, and so passes it.
    s.config.max_release_bytes = 2 << 20;
    TestApp app;
    const UpdateOutcome outcome = check_for_update(app, s);
    ASSERT_TRUE(std::holds_alternative<update::Failed>(outcome)) << c.name;
    EXPECT_EQ(std::get<update::Failed>(outcome).text, c.text) << c.name;
    EXPECT_EQ(installed_program(), "version 0.2.0");
    EXPECT_TRUE(std::filesystem::is_empty(temp)) << c.name;
    // Counts the entries beside the program folder; `{}` is the end iterator. The only one allowed
    // is the folder itself, so a download or half-unpacked copy left next to it fails the test.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(program_folder().parent_path()), {}), 1)
        << c.name;
  }
}

// Being up to date answers null, an install answers the version, and a failure becomes the error.
// The remaining outcome, UpdateElsewhere, is checked in the marker test above.
TEST_F(UpdateCheckTest, CommandAnswers) {
  EXPECT_EQ(update_outcome_answer(update::UpToDate{}), Json(nullptr));
  EXPECT_EQ(update_outcome_answer(update::Installed{"0.3.0"}), Json("0.3.0"));
  EXPECT_EQ(update_outcome_answer(update::Failed{"broken"}).error(), "broken");
}

TEST_F(UpdateCheckTest, MenuCheckTellsThePage) {
  // The flag says whether the check installs. Newer has to stay last: it leaves 0.3.0 on disk, and
  // the other rows expect to find 0.2.0.
  const std::pair<ReleaseScenario, bool> cases[] = {
      {ReleaseScenario::Current, false},      {ReleaseScenario::NoContent, false},
      {ReleaseScenario::ServerError, false},  {ReleaseScenario::WrongKey, false},
      {ReleaseScenario::BadSignature, false}, {ReleaseScenario::OtherPlatform, false},
      {ReleaseScenario::BadDate, false},      {ReleaseScenario::Newer, true},
  };
  start_standin(ReleaseScenario::Current);
  for (const auto& [scenario, installed] : cases) {
    shelf_->set_scenario(scenario);
    TestApp app;
    const auto s = settings();
    // The task holds `app` by reference and the settings by copy, so it must be finished before
    // `app` goes out of scope at the end of the row.
    spawn_update_check(
        app, [&app, s] { return std::holds_alternative<update::Installed>(check_for_update(app, s)); });
    // Events are read straight after this, so the test relies on shutdown letting the spawned
    // check run to its end.
    app.runtime().shutdown();
    const auto events = app.events();
    ASSERT_FALSE(events.empty()) << standin::release_scenario_name(scenario);
    EXPECT_EQ(events.back().name, "update-checked");
    EXPECT_EQ(events.back().payload, Json(installed)) << standin::release_scenario_name(scenario);
    // An install sends update-ready first and update-checked after it; the other outcomes send
    // update-checked alone.
    EXPECT_EQ(events.size(), installed ? 2u : 1u);
    EXPECT_EQ(installed_program(), installed ? "version 0.3.0" : "version 0.2.0");
  }
}

// Waits end at once a given number of times; each notes how many manifest requests came before it.
class CountingClock final : public Clock {
 public:
  // `finished` is how many waits complete at once; later ones block until stopped. `probe` is
  // called with the clock's mutex held, so it must not call back into the clock.
  CountingClock(std::size_t finished, std::function<std::size_t()> probe)
      : finished_(finished), probe_(std::move(probe)) {}
  time_point now() const override { return {}; }
  // Returns true when the wait counts as elapsed and false when it was stopped. The wait is
  // recorded before either happens, so await() also sees the one that blocks.
  bool sleep_for(duration d, std::stop_token stop) override {
    std::unique_lock lock(mutex_);
    waits_.push_back({d, probe_()});
    changed_.notify_all();
    if (finished_ > 0) {
      --finished_;
      return true;
    }
    // The predicate is never true, so only a stop request ends this wait; a notification just
    // makes it look again.
    changed_.wait(lock, stop, [] { return false; });
    return false;
  }
  // Blocks until n waits are recorded and returns a copy made under the lock. There is no timeout:
  // if the task waits fewer than n times, the test hangs here.
  std::vector<std::pair<duration, std::size_t>> await(std::size_t n) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return waits_.size() >= n; });
    return waits_;
  }

 private:
  std::mutex mutex_;
  // The `_any` variant is needed because std::condition_variable has no wait that takes a stop
  // token.
  std::condition_variable_any changed_;
  std::size_t finished_;
  std::function<std::size_t()> probe_;
  std::vector<std::pair<duration, std::size_t>> waits_;
};

class ClockedTestApp final : public TestApp {
 public:
  // Keeps only a reference, so the clock must outlive the app; the test below declares it first
  // for that reason.
  explicit ClockedTestApp(Clock& clock) : clock_(clock) {}
  Clock& clock() override { return clock_; }

 private:
  Clock& clock_;
};

TEST_F(UpdateCheckTest, PeriodicTaskChecksTenSecondsAfterStartThenSixHoursAfterEachCheck) {
  start_standin(ReleaseScenario::ServerError);  // a failing check is simply tried again later
  // Three waits elapse at once and each lets one check run. The fourth blocks, which holds the
  // task still while the test looks at it.
  CountingClock clock(3, [this] { return server_->requests().size(); });
  ClockedTestApp app(clock);
  spawn_update_task(app, settings());

  // Once the fourth wait is recorded the third check is over, so the list is complete. Shutdown
  // then stops the blocked wait.
  const auto waits = clock.await(4);
  app.runtime().shutdown();
  using std::chrono::hours;
  using std::chrono::seconds;
  // Each pair is the delay asked for and the requests seen before it: 10 seconds with none made,
  // then 6 hours after the first, second and third check. A failing check asks for the manifest
  // only, so each adds exactly one.
  const std::vector<std::pair<Clock::duration, std::size_t>> expected = {
      {seconds(10), 0}, {hours(6), 1}, {hours(6), 2}, {hours(6), 3}};
  EXPECT_EQ(waits, expected);
  // Failed periodic checks stay silent, unlike the menu check, which reports its failures to the
  // page.
  EXPECT_TRUE(app.events().empty());
}

}  // namespace
}  // namespace porvik

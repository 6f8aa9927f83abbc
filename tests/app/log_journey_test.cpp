// Signing in, syncing, installing a plug-in and updating against the stand-in, whose every secret
// carries a recognisable marker: none of them reaches any log file, while the log tells the journey.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>

#include "app/commands.h"
#include "app/startup.h"
#include "base/app_state.h"
#include "base/dispatcher.h"
#include "base/log_file.h"
#include "common/log.h"
#include "crypto/base64.h"
#include "platform/files.h"
#include "plugins/install_plugin.h"
#include "standin/library_files.h"
#include "standin/releases.h"
#include "support/standin_fixture.h"
#include "support/test_app.h"
#include "updates/install_marker.h"
#include "updates/update_check.h"
#include "updates/update_config.h"

namespace porvik {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kMarker = "SECRETMARK";

// A file that cannot be read gives an empty text, so a missing key shows up later as a failing
// step and not here.
std::string read_text(const fs::path& p) {
  return read_file(p).value_or("");
}

class LogJourneyTest : public test::StandinTest {
 protected:
  void SetUp() override {
    const fs::path keys = PORVIK_TEST_KEY_DIR;
    // The archive is deliberately not a real one: the check finds version 0.3.0 and then fails, so
    // both the offer and the failure are logged. The query puts the marker into the download link.
    auto shelf = standin::ReleaseShelf::create({.archive = "not a release archive",
                                                .secret_key_text = read_text(keys / "minisign.key"),
                                                .link_query = "?signature=" + std::string(kMarker) + "rel"});
    ASSERT_TRUE(shelf) << shelf.error();
    // A poll interval of zero lets the test poll without advancing the clock.
    start_standin({.auto_approve = true,
                   .poll_interval = std::chrono::seconds(0),
                   .tls = standin::Options::Tls{keys / "server.pem", keys / "server.key", 0},
                   .releases = *shelf,
                   .secret_marker = std::string(kMarker)});
    // Keeps temporary files inside the profile.
    profile.set_env("TMPDIR", (profile.root() / "tmp").string());
    fs::create_directories(profile.root() / "tmp");

    auto sink = open_log_sink(log_folder(profile.data_dir()));
    ASSERT_TRUE(sink) << sink.error();
    // The log starts before start-up, so whatever start-up writes is searched as well.
    log::start(*sink, "tests");
    ASSERT_TRUE(run_startup(app, state));
    // Installers signed with the tests' own key; the rest as the build trusts it.
    state.get<Installer>().trust.release_key = crypto::base64_encode(read_text(keys / "minisign.pub"));
  }
  void TearDown() override { log::stop(); }

  // Turns the reply callback into a plain return value by waiting for it. The name must be one the
  // dispatcher accepts, because the wait ends only when a reply arrives.
  CommandResult call(std::string_view name, Json args = Json::object()) {
    std::promise<CommandResult> answer;
    auto got = answer.get_future();
    EXPECT_TRUE(
        dispatcher.dispatch(name, std::move(args), [&](CommandResult r) { answer.set_value(std::move(r)); }));
    return got.get();
  }

  UpdateSettings update_settings() const {
    const fs::path keys = PORVIK_TEST_KEY_DIR;
    const fs::path program = profile.root() / "opt" / "porvik";
    fs::create_directories(program);
    std::ofstream(program / std::string(kInstallMarkerName)) << kSelfUpdatingMarker;
    std::ofstream(program / "porvik") << "version 0.2.0";
    UpdateSettings s;
    s.config.endpoints = {server->tls_base_url() + "/porvik/latest.json"};
    s.config.public_key = crypto::base64_encode(read_text(keys / "minisign.pub"));
    s.config.current_version = "0.2.0";
    s.config.os = "linux";
    s.config.arch = "x86_64";
    s.config.installer_kind = "zip";
    s.config.ca_file = (keys / "ca.pem").string();
    s.target = platform::InstallTarget{program / "porvik"};
    return s;
  }

  test::TestApp app;
  AppState state;
  // Must stay below app and state: members are built in the order they are declared, and this one
  // takes both.
  Dispatcher dispatcher{app, state, all_commands()};
};

TEST_F(LogJourneyTest, NoSecretReachesTheLog) {
  auto& files = standin::library_files(server->service());
  const auto sounds = files.library(standin::demo_account_id(server->service()), true);
  ASSERT_GE(sounds.size(), 2u);
  // One forbidden file makes the sync finish with exactly one failure, which the log has to
  // mention.
  files.set_fault(sounds[1].sample_id, standin::FileFault::Forbidden);

  ASSERT_TRUE(call("start_sign_in"));
  const auto signed_in = call("poll_sign_in");
  ASSERT_TRUE(signed_in) << signed_in.error();
  ASSERT_EQ(signed_in->value()["status"], "signedIn") << signed_in->value().dump();
  // Without a marked token the search of the log would prove nothing.
  ASSERT_TRUE(load_session()->token.starts_with(kMarker));

  const auto synced = call("sync_now");
  ASSERT_TRUE(synced) << synced.error();
  ASSERT_EQ(synced->value()["failed"].size(), 1u);
  const auto installed = call(
      "install_plugin", {{"productId", "prd_mosswave"}, {"slug", "mosswave"}, {"title", "Mosswave Chorus"}});
  ASSERT_TRUE(installed) << installed.error();
  const auto updated = check_for_update(app, update_settings());
  ASSERT_TRUE(std::holds_alternative<update::Failed>(updated));
  ASSERT_TRUE(call("sign_out"));
  // The log is closed before its files are read.
  log::stop();

  // The secrets went where they belong: the service was asked with them.
  bool marked_link = false;
  for (const auto& r : server->requests()) {
    if (auto auth = r.header("Authorization"); auth && auth->find(kMarker) != std::string::npos)
      marked_link = true;
  }
  EXPECT_TRUE(marked_link);

  std::string all;
  // Searches each file in the folder, not just the current log.
  for (const auto& entry : fs::directory_iterator(log_folder(profile.data_dir()))) {
    const auto text = read_text(entry.path());
    EXPECT_EQ(text.find(kMarker), std::string::npos) << entry.path() << ":\n" << text;
    // Catches an authorization header that was logged with its token cut off or masked.
    EXPECT_EQ(text.find("Bearer"), std::string::npos) << entry.path();
    all += text;
  }
  // ...and the log still tells what happened.
  for (const auto* expected :
       {"sync: file failed: ", "sync: ", " failed",
        "plug-in install: mosswave 1.4.2 from http://127.0.0.1:", "plug-in install: mosswave 1.4.2 installed",
        "update check: 0.3.0 is available at https://127.0.0.1:", "update check failed: "}) {
    EXPECT_NE(all.find(expected), std::string::npos) << expected << "\n" << all;
  }
}

}  // namespace
}  // namespace porvik

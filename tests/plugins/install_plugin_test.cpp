// install_plugin against the stand-in: its Linux installers install into the test's HOME and write
// their uninstall entry into the emulated registry.
#include "plugins/install_plugin.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <future>
#include <sstream>

#include "crypto/base64.h"
#include "platform/process.h"
#include "plugins/installer_signature.h"
#include "standin/releases.h"
#include "store/database.h"
#include "support/standin_fixture.h"
#include "support/test_app.h"
#include "updates/update_config.h"

namespace porvik {
namespace {

namespace fs = std::filesystem;

std::string read_text(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class InstallPluginTest : public test::StandinTest {
 protected:
  void SetUp() override {
    const fs::path keys = PORVIK_TEST_KEY_DIR;
    auto shelf = standin::ReleaseShelf::create(
        {.archive = "unused", .secret_key_text = read_text(keys / "minisign.key")});
    ASSERT_TRUE(shelf) << shelf.error();
    start_standin({.releases = *shelf});
    // Signed with the tests' own key; the rest as the build trusts it.
    installer.trust = {.release_key = crypto::base64_encode(read_text(keys / "minisign.pub")),
                       .publisher_key_sha256 = std::string(build::kPluginPublisherKeySha256),
                       .ca_file = std::string(build::kUpdateCaFile),
                       .loopback_http = build::kLoopbackHttpInstallers};
    profile.set_env("TMPDIR", (profile.root() / "tmp").string());
    fs::create_directories(profile.root() / "tmp");

    // A signed-in computer of the demo account.
    server->service().with_state([](standin::State& s) {
      const auto* account = s.account_by_email(std::string(standin::kDemoEmail));
      s.devices["dev-test"] =
          standin::Device{"dev-test", "token-test", account->id, "Test", "linux-x64", false};
    });
    ASSERT_TRUE(save_session({"token-test", "dev-test"}));
    auto opened = open_library_db(profile.data_dir(), profile.config_dir());
    ASSERT_TRUE(opened);
    db = std::move(*opened);
  }

  void misbehave(const std::string& slug, standin::PluginSwitches sw) {
    server->service().with_state([&](standin::State& s) { s.plugin_switches[slug] = sw; });
  }
  std::expected<void, std::string> install(const std::string& product = "prd_mosswave",
                                           const std::string& slug = "mosswave") {
    return install_plugin(installer, *db, app, product, slug, "Mosswave Chorus");
  }
  std::vector<std::string> progress() {
    std::vector<std::string> out;
    for (const auto& e : app.events()) {
      if (e.name == "plugin-progress") out.push_back(e.payload["phase"].get<std::string>());
    }
    return out;
  }
  bool temp_is_empty() const { return fs::is_empty(profile.root() / "tmp"); }
  // What the stand-in's installer leaves when it has run.
  fs::path plugin_marker() const { return profile.home() / ".vst3/Mosswave Chorus.vst3/VERSION"; }
  std::size_t installer_requests() const {
    std::size_t n = 0;
    for (const auto& r : server->requests()) n += r.path.starts_with("/plugins/");
    return n;
  }

  test::TestApp app;
  Installer installer;
  std::unique_ptr<LibraryDb> db;
};

TEST_F(InstallPluginTest, InstallsRecordsAndReportsProgressInOrder) {
  auto result = install();
  ASSERT_TRUE(result) << result.error();

  const auto events = app.events();
  ASSERT_GE(events.size(), 3u);
  EXPECT_EQ(to_compact(events.front().payload),
            R"({"slug":"mosswave","phase":"downloading","fraction":0.0})");
  EXPECT_EQ(to_compact(events[events.size() - 2].payload),
            R"({"slug":"mosswave","phase":"installing","fraction":1.0})");
  EXPECT_EQ(to_compact(events.back().payload), R"({"slug":"mosswave","phase":"done","fraction":1.0})");
  double last = 0;
  for (std::size_t i = 1; i + 2 < events.size(); ++i) {
    const double f = events[i].payload["fraction"].get<double>();
    EXPECT_GE(f - last, 0.01);
    last = f;
  }
  EXPECT_EQ(db->installed_plugin_versions(),
            (std::vector<std::pair<std::string, std::string>>{{"mosswave", "1.4.2"}}));
  EXPECT_TRUE(fs::exists(profile.home() / ".vst3/Mosswave Chorus.vst3/VERSION"));
  EXPECT_TRUE(temp_is_empty());

  // The link carries none of the service's headers.
  for (const auto& r : server->requests()) {
    if (!r.path.starts_with("/plugins/")) continue;
    EXPECT_FALSE(r.header("Authorization"));
    EXPECT_FALSE(r.header("User-Agent"));
  }
}

TEST_F(InstallPluginTest, ASecondInstallIsTurnedAwayAtOnceEvenWithoutASession) {
  auto held = installer.lock.try_lock();
  clear_session();
  auto second = install();
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error(), "Another plugin is installing. Wait for it to finish.");
  held.reset();
  EXPECT_EQ(install().error(), "Sign in first.");
}

TEST_F(InstallPluginTest, UnusableLinksMakeNoDownloadRequest) {
  for (const auto& urls : {nlohmann::json::array(), nlohmann::json::array({""}), nlohmann::json::array({5}),
                           nlohmann::json("not an array")}) {
    misbehave("mosswave", {.urls = urls});
    auto result = install();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "No installer link came back.") << urls.dump();
  }
  EXPECT_EQ(installer_requests(), 0u);
  EXPECT_TRUE(temp_is_empty());
}

TEST_F(InstallPluginTest, FailuresGiveTheirTextsAndLeaveNoFileOrRow) {
  struct Case {
    standin::PluginSwitches sw;
    std::string error;
  } cases[] = {
      {{.short_body = true}, "The download stopped early. Try again."},
      {{.no_signature = true}, "The installer's signature couldn't be downloaded (404 Not Found)."},
      {{.wrong_signature = true}, "The installer isn't signed by Velmora."},
      {{.exit_code = 1, .error_lines = "\nUser Canceled the operation\n"},
       "Windows didn't allow the installer to run."},
      {{.exit_code = 3, .error_lines = "\n  \n  Access denied  \n"}, "The installer stopped: Access denied"},
      {{.exit_code = 5}, "The installer stopped (code 5)."},
      {{.no_registry_entry = true},
       "The installer finished, but Mosswave Chorus isn't in the plug-in folder."},
  };
  for (const auto& c : cases) {
    misbehave("mosswave", c.sw);
    auto result = install();
    ASSERT_FALSE(result) << c.error;
    EXPECT_EQ(result.error(), c.error);
    EXPECT_TRUE(temp_is_empty()) << c.error;
    EXPECT_TRUE(db->installed_plugin_versions().empty()) << c.error;
  }
  EXPECT_FALSE(installer.lock.held());
}

TEST_F(InstallPluginTest, NoDeclaredLengthSendsOneDownloadEventAndAnEmptyVersionFallsBackToTheService) {
  misbehave("mosswave", {.empty_display_version = true, .no_length = true});
  ASSERT_TRUE(install());
  EXPECT_EQ(progress(), (std::vector<std::string>{"downloading", "installing", "done"}));
  EXPECT_EQ(db->installed_plugin_versions(),
            (std::vector<std::pair<std::string, std::string>>{{"mosswave", "1.4.2"}}));
}

TEST_F(InstallPluginTest, SlugsThatAreNotPlainNamesAreRefusedBeforeAnyRequest) {
  server->clear_requests();
  for (const std::string slug : {"../evil", "a/b", "a\\b", "C:x", "..", "bell\a"}) {
    auto result = install("prd_mosswave", slug);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "The plug-in name \"" + slug + "\" can't be used as a file name.");
  }
  EXPECT_TRUE(server->requests().empty());
  EXPECT_TRUE(is_plain_slug("mosswave"));
  EXPECT_TRUE(is_plain_slug(""));
}

// The installer's signature names the plug-in: a slug with capital letters is not the slug the
// service signed the installer for, so nothing runs.
TEST_F(InstallPluginTest, CapitalLettersInTheSlugAreNotTheSignedSlug) {
  auto result = install_plugin(installer, *db, app, "prd_mosswave", "Mosswave", "Mosswave Chorus");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "The installer isn't signed by Velmora.");
  EXPECT_FALSE(fs::exists(plugin_marker()));
}

// A valid signature by the release key that was made for anything but this installation, or for
// other bytes, never lets the installer run.
TEST_F(InstallPluginTest, ASignatureForAnythingElseRunsNothing) {
  const struct {
    const char* name;
    standin::PluginSwitches sw;
  } cases[] = {
      {"another plug-in", {.signed_for = nlohmann::json{{"slug", "gravel-verb"}}}},
      {"another version", {.signed_for = nlohmann::json{{"version", "1.0.0"}}}},
      {"another platform", {.signed_for = nlohmann::json{{"platform", "windows"}}}},
      {"a release of the program", {.release_comment = true}},
      {"other bytes than those signed", {.tampered = true}},
  };
  for (const auto& c : cases) {
    misbehave("mosswave", c.sw);
    auto result = install();
    ASSERT_FALSE(result) << c.name;
    EXPECT_EQ(result.error(), "The installer isn't signed by Velmora.") << c.name;
    EXPECT_FALSE(fs::exists(plugin_marker())) << c.name;
    EXPECT_FALSE(fs::exists(profile.home() / "tampered-installer-ran")) << c.name;
    EXPECT_TRUE(temp_is_empty()) << c.name;
    EXPECT_TRUE(db->installed_plugin_versions().empty()) << c.name;
    EXPECT_NE(progress().back(), "installing") << c.name;
  }
  // The same installer with its own signature installs.
  misbehave("mosswave", {});
  ASSERT_TRUE(install());
  EXPECT_TRUE(fs::exists(plugin_marker()));
}

// Every installer needs its minisign signature: when it cannot be fetched, whatever the reason, the
// installation ends with a text that says so and nothing runs; nothing else stands in for it.
TEST_F(InstallPluginTest, AWithheldSignatureRunsNothing) {
  const std::string signature_path = "/plugins/mosswave-1.4.2-linux.sh.minisig";
  const struct {
    const char* name;
    standin::Fault fault;
    std::string error;
  } cases[] = {
      {"refused",
       {.status = 404, .body = "gone"},
       "The installer's signature couldn't be downloaded (404 Not Found)."},
      {"server failure",
       {.status = 503, .body = ""},
       "The installer's signature couldn't be downloaded (503 Service Unavailable)."},
      {"cut off",
       {.status = 200, .body = std::string(100, 'x'), .cut_after = 60},
       "The installer's signature couldn't be downloaded (transfer closed with 40 bytes remaining to read)."},
      {"oversized",
       {.status = 200, .body = std::string((64 << 10) + 1, 'x')},
       "The installer's signature is too large to be one of ours."},
      {"endless",
       {.status = 200, .endless = true, .filler = "x"},
       "The installer's signature is too large to be one of ours."},
  };
  for (const auto& c : cases) {
    server->clear_faults();
    server->set_fault(signature_path, c.fault);
    auto result = install();
    ASSERT_FALSE(result) << c.name;
    EXPECT_EQ(result.error(), c.error) << c.name;
    EXPECT_FALSE(fs::exists(plugin_marker())) << c.name;
    EXPECT_TRUE(temp_is_empty()) << c.name;
    EXPECT_TRUE(db->installed_plugin_versions().empty()) << c.name;
    EXPECT_NE(progress().back(), "installing") << c.name;
  }
}

// A link that is not https is refused before anything is fetched; only this development build's
// stand-in on loopback may serve plain http (every other test here installs from it).
TEST_F(InstallPluginTest, OnlyHttpsLinksOrLoopbackInADevelopmentBuild) {
  for (const char* url : {"http://plugins.velmora.example/mosswave-1.4.2-linux.sh",
                          "http://127.0.0.1@plugins.velmora.example/mosswave-1.4.2-linux.sh",
                          "ftp://127.0.0.1/mosswave-1.4.2-linux.sh", "file:///tmp/mosswave-1.4.2-linux.sh"}) {
    misbehave("mosswave", {.urls = nlohmann::json::array({url})});
    auto result = install();
    ASSERT_FALSE(result) << url;
    EXPECT_EQ(result.error(), "The installer link isn't a secure (https) address.") << url;
  }
  EXPECT_EQ(installer_requests(), 0u);
  EXPECT_TRUE(temp_is_empty());
}

// An installer older than the installed plug-in would take back what the user has: refused before
// anything is downloaded. The same version installs again (a repair), and so does a newer one.
TEST_F(InstallPluginTest, AnInstallerOlderThanTheInstalledPluginIsRefused) {
  const fs::path entry = profile.data_dir() /
                         "registry/HKEY_LOCAL_MACHINE/SOFTWARE/Microsoft/Windows/CurrentVersion/Uninstall/"
                         "com.velmora.mosswave_is1";
  fs::create_directories(entry);
  const struct {
    const char* installed;
    std::optional<std::string> error;
  } cases[] = {
      {"1.5.0", "Mosswave Chorus 1.5.0 is installed, newer than the 1.4.2 on offer."},
      {"1.4.10", "Mosswave Chorus 1.4.10 is installed, newer than the 1.4.2 on offer."},
      {"2", "Mosswave Chorus 2 is installed, newer than the 1.4.2 on offer."},
      {"1.4.2", std::nullopt},
      {"1.4.1", std::nullopt},
      {"1.5-beta", std::nullopt},  // no order between them: the service's word stands
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    {
      std::ofstream(entry / "DisplayVersion.REG_SZ", std::ios::binary | std::ios::trunc) << c.installed;
    }
    server->clear_requests();
    auto result = install();
    if (c.error) {
      ASSERT_FALSE(result) << c.installed;
      EXPECT_EQ(result.error(), *c.error);
      EXPECT_EQ(installer_requests(), 0u) << c.installed;
      EXPECT_FALSE(fs::exists(plugin_marker())) << c.installed;
    } else {
      EXPECT_TRUE(result) << c.installed << ": " << result.error();
      EXPECT_EQ(read_text(entry / "DisplayVersion.REG_SZ"), "1.4.2") << c.installed;
    }
    EXPECT_TRUE(temp_is_empty()) << c.installed;
  }
}

// The temporary files live in a folder of this installation's own: names planted in advance at the
// predictable places in the temporary folder are neither followed nor touched, and the folder goes.
TEST_F(InstallPluginTest, PlantedLinksAtThePredictableNamesAreNeverFollowed) {
  const fs::path temp = profile.root() / "tmp";
  const fs::path victim = profile.root() / "victim.txt";
  {
    std::ofstream(victim) << "precious";
  }
  const std::string stem = "velmora-mosswave-" + std::to_string(platform::process_id());
  for (const char* ext : {".part", ".exe"}) fs::create_symlink(victim, temp / (stem + ext));

  auto result = install();
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(read_text(victim), "precious");
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(temp)) left.push_back(e.path().filename().string());
  std::ranges::sort(left);
  EXPECT_EQ(left, (std::vector<std::string>{stem + ".exe", stem + ".part"}));
  for (const auto& name : left) EXPECT_TRUE(fs::is_symlink(temp / name));
}

// An installer that never ends, or declares more than any installer may be, is stopped with a clear
// text, having held nothing but one chunk in memory, and leaves no file.
TEST_F(InstallPluginTest, AnEndlessOrOversizedInstallerIsStoppedAndLeavesNothing) {
  InstallerSizeLimitOverride limit(1 << 20);
  const std::string path = "/plugins/mosswave-1.4.2-linux.sh";
  for (const auto& fault : {standin::Fault{.endless = true, .filler = "#"},
                            standin::Fault{.status = 200, .body = std::string(2 << 20, '#')}}) {
    server->clear_faults();
    server->set_fault(path, fault);
    auto result = install();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "The installer is too large to be one of ours.");
    EXPECT_TRUE(temp_is_empty());
    EXPECT_FALSE(fs::exists(plugin_marker()));
  }
}

}  // namespace
}  // namespace porvik

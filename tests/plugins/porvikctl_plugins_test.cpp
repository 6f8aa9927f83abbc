// Installing a plug-in from porvikctl against porvik-standin: one session, the real keyring, the
// stand-in's signed Linux installer, the emulated registry in the test's profile.
#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include "common/json.h"
#include "support/process.h"
#include "support/secret_service.h"
#include "support/standin_process.h"
#include "support/temp_profile.h"

namespace porvik {
namespace {

namespace fs = std::filesystem;

// The sign-in has to finish before the install, so all five commands go to one session in order,
// and the answers are checked after it has ended.
TEST(PorvikctlPlugins, InstallInOneSessionThenListIt) {
  PORVIK_REQUIRE_SYSTEM_STORE();
  test::TempProfile profile;
  const fs::path archive = profile.root() / "release.zip";
  std::ofstream(archive) << "not offered in this test";
  test::StandinProcess standin({"--auto-approve", "--release-archive", archive.string(), "--release-key",
                                std::string(PORVIK_TEST_KEY_DIR) + "/minisign.key"});
  ASSERT_TRUE(standin.url().ends_with("/api")) << standin.url();
  profile.set_env("PORVIK_API_URL", standin.url());
  profile.set_env("TMPDIR", profile.root().string());

  // One command per line. Answers carry the command's number counted from 1, so install_plugin is
  // answer 3 and installed_plugins is answer 4.
  auto r = test::run_process(
      {PORVIKCTL_PATH, "session"}, profile.environment(),
      "start_sign_in\n"
      "poll_sign_in\n"
      "install_plugin {\"productId\":\"prd_mosswave\",\"slug\":\"mosswave\",\"title\":\"Mosswave Chorus\"}\n"
      "installed_plugins\n"
      "sign_out\n");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  std::vector<Json> progress;
  std::map<long, Json> answers;
  for (const auto& line : test::lines_of(r.out)) {
    Json j = Json::parse(line);
    // Progress events share the output with the answers and are told apart by their "event" key.
    if (j.contains("event")) {
      if (j["event"] == "plugin-progress") progress.push_back(j["payload"]);
    } else {
      answers[j["id"].get<long>()] = j;
    }
  }
  ASSERT_EQ(answers[3].dump(), R"({"id":3,"ok":true,"value":null})") << r.out;
  EXPECT_EQ(answers[4]["value"].dump(), R"([{"slug":"mosswave","version":"1.4.2"}])");

  // How many download steps are reported is left open. The minimum of three also keeps the size()
  // - 2 index below in range.
  ASSERT_GE(progress.size(), 3u);
  EXPECT_EQ(progress.front().dump(), R"({"slug":"mosswave","phase":"downloading","fraction":0.0})");
  EXPECT_EQ(progress[progress.size() - 2]["phase"], "installing");
  EXPECT_EQ(progress.back().dump(), R"({"slug":"mosswave","phase":"done","fraction":1.0})");
}

}  // namespace
}  // namespace porvik

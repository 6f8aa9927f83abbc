// porvikctl and porvik-standin as black boxes: two processes, the real keyring in between.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "common/json.h"
#include "support/process.h"
#include "support/standin_process.h"
#include "support/secret_service.h"
#include "support/temp_profile.h"

extern char** environ;

namespace porvik {
namespace {

class PorvikctlServiceTest : public ::testing::Test {
 protected:
  void SetUp() override { PORVIK_REQUIRE_SYSTEM_STORE(); }
  void TearDown() override { (void)run({"sign-out"}); }

  test::ProcessResult run(std::vector<std::string> args, const std::string& input = "") {
    args.insert(args.begin(), PORVIKCTL_PATH);
    return test::run_process(args, profile.environment(), input);
  }

  test::TempProfile profile;
};

TEST_F(PorvikctlServiceTest, SignInLibraryAndSignOutInOneSession) {
  test::StandinProcess standin({"--port", "0", "--auto-approve"});
  ASSERT_TRUE(standin.url().starts_with("http://127.0.0.1:") && standin.url().ends_with("/api")) << standin.url();
  profile.set_env("PORVIK_API_URL", standin.url());

  auto session = run({"session"}, "start_sign_in\npoll_sign_in\nauth_status\nlibrary\n");
  ASSERT_EQ(session.exit_code, 0) << session.err;
  const auto lines = test::lines_of(session.out);
  ASSERT_EQ(lines.size(), 4u) << session.out;

  const Json started = Json::parse(lines[0]);
  std::vector<std::string> keys;
  for (const auto& [key, value] : started["value"].items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"userCode", "verificationUriComplete", "expiresIn", "interval"}));
  EXPECT_EQ(lines[1], R"({"id":2,"ok":true,"value":{"status":"signedIn","email":"demo@velmora.example"}})");
  EXPECT_EQ(lines[2], R"({"id":3,"ok":true,"value":"demo@velmora.example"})");

  const Json catalogue = Json::parse(lines[3]);
  ASSERT_TRUE(catalogue["ok"].get<bool>()) << lines[3];
  // Written back out with every object's members sorted by name.
  EXPECT_EQ(lines[3], R"({"id":4,"ok":true,"value":)" + nlohmann::json(catalogue["value"]).dump() + "}");
  EXPECT_NE(lines[3].find(R"("slug":"emberverb")"), std::string::npos);

  // The session is in the keyring, so a new process is signed in too.
  auto whoami = run({"whoami"});
  EXPECT_EQ(whoami.out, "demo@velmora.example\n");
  EXPECT_EQ(whoami.exit_code, 0);

  auto signed_out = run({"session"}, "sign_out\nauth_status\nlibrary\n");
  EXPECT_EQ(signed_out.out,
            "{\"id\":1,\"ok\":true,\"value\":null}\n"
            "{\"id\":2,\"ok\":true,\"value\":null}\n"
            "{\"id\":3,\"ok\":false,\"error\":\"Sign in first.\"}\n");
}

TEST_F(PorvikctlServiceTest, SignInWhoamiAndSignOutCommands) {
  test::StandinProcess standin({"--auto-approve", "--interval", "0"});
  profile.set_env("PORVIK_API_URL", standin.url());
  profile.set_env("DISPLAY", std::nullopt);
  profile.set_env("WAYLAND_DISPLAY", std::nullopt);

  auto whoami = run({"whoami"});
  EXPECT_EQ(whoami.out, "This computer is not signed in.\n");
  EXPECT_EQ(whoami.exit_code, 1);

  auto sign_in = run({"sign-in"});
  EXPECT_EQ(sign_in.exit_code, 0) << sign_in.err;
  EXPECT_NE(sign_in.out.find(standin.url().substr(0, standin.url().size() - 4) + "/activate?code="), std::string::npos)
      << sign_in.out;
  EXPECT_TRUE(sign_in.out.ends_with("Signed in as demo@velmora.example.\n")) << sign_in.out;
  EXPECT_EQ(run({"whoami"}).out, "demo@velmora.example\n");

  EXPECT_EQ(run({"sign-out"}).out, "Signed out.\n");
  EXPECT_EQ(run({"whoami"}).exit_code, 1);

  profile.set_env("PORVIK_API_URL", "http://127.0.0.1:1/api");
  auto offline = run({"sign-in"});
  EXPECT_EQ(offline.err, "Can't reach Velmora. Check your internet connection.\n");
  EXPECT_EQ(offline.exit_code, 1);
}

}  // namespace
}  // namespace porvik

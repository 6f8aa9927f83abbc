// porvikctl and porvik-standin as black boxes: two processes, the real keyring in between.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "common/json.h"
#include "platform/files.h"
#include "standin/server.h"
#include "support/process.h"
#include "support/secret_service.h"
#include "support/standin_process.h"
#include "support/temp_profile.h"

extern char** environ;

namespace porvik {
namespace {

// Runs the built program as a separate process, so state passes between runs only through the
// keyring, the profile and the server.
class PorvikctlServiceTest : public ::testing::Test {
 protected:
  void SetUp() override { PORVIK_REQUIRE_SYSTEM_STORE(); }
  // The keyring outlives the process. Without this, a session left by one test would make the next
  // one start signed in.
  void TearDown() override { (void)run({"sign-out"}); }

  // The environment is taken from the profile at each call, so a set_env counts for the runs after
  // it. The input becomes the program's standard input.
  test::ProcessResult run(std::vector<std::string> args, const std::string& input = "") {
    args.insert(args.begin(), PORVIKCTL_PATH);
    return test::run_process(args, profile.environment(), input);
  }

  test::TempProfile profile;
};

TEST_F(PorvikctlServiceTest, SignInLibraryAndSignOutInOneSession) {
  // Port 0 lets the system pick a free port, so the address has to be read back from the process.
  test::StandinProcess standin({"--port", "0", "--auto-approve"});
  ASSERT_TRUE(standin.url().starts_with("http://127.0.0.1:") && standin.url().ends_with("/api"))
      << standin.url();
  profile.set_env("PORVIK_API_URL", standin.url());

  // One process handles all four commands, one per line. It answers each with one line whose id
  // counts from 1, so lines[n] belongs to id n + 1.
  auto session = run({"session"}, "start_sign_in\npoll_sign_in\nauth_status\nlibrary\n");
  ASSERT_EQ(session.exit_code, 0) << session.err;
  const auto lines = test::lines_of(session.out);
  ASSERT_EQ(lines.size(), 4u) << session.out;

  const Json started = Json::parse(lines[0]);
  // The parsed object keeps the order of its members, so this checks the order in the output as
  // well as the names.
  std::vector<std::string> keys;
  for (const auto& [key, value] : started["value"].items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"userCode", "verificationUriComplete", "verificationUri",
                                            "expiresIn", "interval"}));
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

  // A new process counts its ids from 1 again. The failing library command is reported as a line
  // of its own, like the successes.
  auto signed_out = run({"session"}, "sign_out\nauth_status\nlibrary\n");
  EXPECT_EQ(signed_out.out,
            "{\"id\":1,\"ok\":true,\"value\":null}\n"
            "{\"id\":2,\"ok\":true,\"value\":null}\n"
            "{\"id\":3,\"ok\":false,\"error\":\"Sign in first.\"}\n");
}

TEST_F(PorvikctlServiceTest, SignInWhoamiAndSignOutCommands) {
  test::StandinProcess standin({"--auto-approve", "--interval", "0"});
  profile.set_env("PORVIK_API_URL", standin.url());
  // With neither display variable set there is no desktop to open a browser on, so the address has
  // to be read from the output.
  profile.set_env("DISPLAY", std::nullopt);
  profile.set_env("WAYLAND_DISPLAY", std::nullopt);

  auto whoami = run({"whoami"});
  EXPECT_EQ(whoami.out, "This computer is not signed in.\n");
  // Not being signed in is reported on standard output, but the exit code still tells a script.
  EXPECT_EQ(whoami.exit_code, 1);

  auto sign_in = run({"sign-in"});
  EXPECT_EQ(sign_in.exit_code, 0) << sign_in.err;
  EXPECT_NE(sign_in.out.find(standin.url().substr(0, standin.url().size() - 4) + "/activate?code="),
            std::string::npos)
      << sign_in.out;
  EXPECT_TRUE(sign_in.out.ends_with("Signed in as demo@velmora.example.\n")) << sign_in.out;
  EXPECT_EQ(run({"whoami"}).out, "demo@velmora.example\n");

  EXPECT_EQ(run({"sign-out"}).out, "Signed out.\n");
  EXPECT_EQ(run({"whoami"}).exit_code, 1);

  // The sign-in fails at its first request, and the message goes to standard error instead of
  // standard output.
  profile.set_env("PORVIK_API_URL", "http://127.0.0.1:1/api");
  auto offline = run({"sign-in"});
  EXPECT_EQ(offline.err, "Can't reach Velmora. Check your internet connection.\n");
  EXPECT_EQ(offline.exit_code, 1);
}

// The browser is given only web addresses; without one, porvikctl says where to type the code, and the
// code still signs the computer in.
TEST_F(PorvikctlServiceTest, SignInOpensOnlyWebAddresses) {
  namespace fs = std::filesystem;
  // A desktop whose opener writes down what it was asked to open.
  const fs::path bin = profile.root() / "bin";
  const fs::path opened = profile.root() / "opened";
  fs::create_directories(bin);
  // Appends its first argument as one line, so the file lists every opened address in order. The
  // temporary stream closes at the end of this statement, so the script is complete before it can
  // be run.
  std::ofstream(bin / "xdg-open") << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> \"$PORVIK_OPENED\"\n";
  // The script needs the execute bit to be started by name.
  fs::permissions(bin / "xdg-open", fs::perms::owner_all);
  // The directory goes first so that this opener is found before a real xdg-open.
  profile.set_env("PATH", bin.string() + ":" + std::getenv("PATH"));
  profile.set_env("PORVIK_OPENED", opened.string());
  // Any value makes the environment look like a desktop; the script never connects to the display.
  profile.set_env("DISPLAY", ":99");
  profile.set_env("WAYLAND_DISPLAY", std::nullopt);

  struct Case {
    std::string sent;
    std::string by_hand;
    bool opened;
    std::string shown;
  } cases[] = {
      {"https://velmora.example/device?code=X", "", true, "https://velmora.example/device?code=X"},
      {"HTTPS://VELMORA.EXAMPLE/DEVICE", "", true, "HTTPS://VELMORA.EXAMPLE/DEVICE"},
      {"file:///etc/passwd", "", false, "the Velmora web site"},
      {"javascript:alert(1)", "https://velmora.example/device", false, "https://velmora.example/device"},
      {"C:\\x.exe", "C:\\x.exe", false, "the Velmora web site"},
  };
  // Grows over all cases, since the opener appends to one file throughout.
  std::string expected_opened;
  for (const Case& c : cases) {
    const Json reply = {{"verificationUriComplete", c.sent}, {"verificationUri", c.by_hand}};
    test::StandinProcess standin({"--auto-approve", "--interval", "0", "--code-reply", to_compact(reply)});
    profile.set_env("PORVIK_API_URL", standin.url());
    auto sign_in = run({"sign-in"});
    EXPECT_EQ(sign_in.exit_code, 0) << sign_in.err;
    EXPECT_TRUE(sign_in.out.ends_with("Signed in as demo@velmora.example.\n")) << sign_in.out;
    const std::string says =
        c.opened ? "To sign in this computer, open\n\n    " + c.shown + "\n\nand check that"
                 : "Velmora sent no web address to open. To sign in this computer, go to\n\n    " + c.shown +
                       "\n\nin your browser and enter the code  ";
    EXPECT_TRUE(sign_in.out.starts_with(says)) << sign_in.out;
    if (c.opened) {
      expected_opened += c.sent + "\n";
    } else {
      // A refused address isn't even printed, so the user is not led to open it by hand.
      EXPECT_EQ(sign_in.out.find(c.sent), std::string::npos) << sign_in.out;
    }
    (void)run({"sign-out"});
  }
  // Compared once at the end: exactly the two web addresses were opened, and none of the other
  // three. A file that was never created reads as empty.
  EXPECT_EQ(read_file(opened).value_or(""), expected_opened);
}

// porvikctl stops when the code expires, with the expiry text, and never polls faster than once a
// second: an interval of 2^64-1 is not a wait of -1 s, and 0 is not a loop without pause.
TEST_F(PorvikctlServiceTest, SignInKeepsItsClock) {
  // The polls have a range because timing varies. With 3 seconds to live and at least one second
  // between polls, there is room for polls after about 1 and 2 seconds, so two at most, and a slow
  // machine may manage one. In the other cases the code expires before a first poll is due.
  struct Case {
    std::string reply;
    std::size_t fewest_polls;
    std::size_t most_polls;
  } cases[] = {
      {R"({"interval":18446744073709551615,"expiresIn":1})", 0, 0},
      {R"({"interval":0,"expiresIn":3})", 1, 2},
      {R"({"interval":-1,"expiresIn":0})", 0, 0},
  };
  // The server runs inside the test process here, so its recorded requests can be counted. Nothing
  // approves the code, which leaves expiry as the way out.
  for (const Case& c : cases) {
    // The service's own code outlives the one the program was told of; it never asks to slow down.
    standin::Server server({.code_lifetime = std::chrono::seconds(5),
                            .poll_interval = std::chrono::seconds(0),
                            .code_reply = nlohmann::json::parse(c.reply)});
    ASSERT_TRUE(server.start());
    profile.set_env("PORVIK_API_URL", server.api_url());
    auto sign_in = run({"sign-in"});
    EXPECT_EQ(sign_in.err, "The code expired. Sign in again for a new one.\n") << c.reply;
    EXPECT_EQ(sign_in.exit_code, 1) << c.reply;
    std::size_t polls = 0;
    // The comparison adds 1 for each poll and 0 for other requests, such as the one that fetched
    // the code.
    for (const auto& r : server.requests()) polls += r.path == "/api/device/token";
    EXPECT_GE(polls, c.fewest_polls) << c.reply;
    EXPECT_LE(polls, c.most_polls) << c.reply;
    server.stop();
  }
}

}  // namespace
}  // namespace porvik

// Device sign-in, account status and sign-out against the in-process stand-in.
#include "api/sign_in.h"

#include <gtest/gtest.h>

#include "api/api_client.h"
#include "api/known_account.h"
#include "api/session.h"
#include "net/http_client.h"
#include "platform/files.h"
#include "platform/host_name.h"
#include "support/standin_fixture.h"
#include "support/test_app.h"

namespace porvik {
namespace {

using namespace std::chrono_literals;

// The text expected whenever no reply comes back: the tests see it both for a connection that
// cannot be made and for a request that runs out of time.
constexpr const char* kUnreachable = "Can't reach Velmora. Check your internet connection.";

class SignInTest : public test::StandinTest {
 protected:
  std::string answer(const std::expected<Json, std::string>& result) {
    return result ? to_compact(*result) : "error: " + result.error();
  }
  // Starts a sign-in for its effect on pending as much as for the code it returns; several callers
  // discard the result. A failed start is recorded as a test failure and gives an empty code,
  // because a function that returns a value cannot use ASSERT_TRUE.
  std::string user_code() {
    auto started = start_sign_in(pending);
    EXPECT_TRUE(started) << started.error();
    return started ? (*started)["userCode"].get<std::string>() : "";
  }
  // The customer's answer on the confirmation page.
  void confirm(const std::string& code, std::string_view decision) {
    net::HttpRequest form;
    form.method = net::HttpMethod::Post;
    form.url = server->base_url() + "/activate";
    form.headers = {{"Content-Type", "application/x-www-form-urlencoded"}};
    // The values go into the form without percent-encoding, so neither may hold a character that
    // forms reserve, such as & or +.
    form.body = "code=" + code + "&decision=" + std::string(decision);
    auto page = net::http_send(form);
    // A fatal assertion leaves only this helper; the calling test carries on after it.
    ASSERT_TRUE(page && page->status() == 200);
  }
  std::vector<std::string> paths() {
    std::vector<std::string> out;
    for (const auto& r : server->requests()) out.push_back(r.path);
    return out;
  }
  void sign_in() {
    // With auto_approve the very first poll succeeds, so no confirmation page and no waiting are
    // needed.
    start_standin({.auto_approve = true});
    (void)user_code();
    ASSERT_EQ(answer(poll_sign_in(pending)), R"({"status":"signedIn","email":"demo@velmora.example"})");
    // Drops the requests that signing in made, so a test that counts requests afterwards sees only
    // its own.
    server->clear_requests();
  }

  Pending pending;
  test::TestApp app;
};

TEST_F(SignInTest, PollingWithNoCodeIsExpiredAndAsksNothing) {
  // No sign-in was started, so pending holds no device code and the answer has to come without
  // asking the service.
  EXPECT_EQ(answer(poll_sign_in(pending)), R"({"status":"expired"})");
  EXPECT_TRUE(server->requests().empty());
}

TEST_F(SignInTest, AutoApprovedSignInStoresTheSession) {
  start_standin({.auto_approve = true});
  auto started = start_sign_in(pending);
  ASSERT_TRUE(started) << started.error();
  std::vector<std::string> keys;
  // The keys are compared in order, which works because Json keeps them as they were inserted:
  // sorted by name, expiresIn would come first.
  for (const auto& [key, value] : started->items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"userCode", "verificationUriComplete", "verificationUri",
                                            "expiresIn", "interval"}));
  const std::string code = (*started)["userCode"];
  EXPECT_EQ((*started)["verificationUriComplete"], server->base_url() + "/activate?code=" + code);
  EXPECT_EQ((*started)["verificationUri"], server->base_url() + "/activate");
  EXPECT_EQ((*started)["expiresIn"], 600);
  EXPECT_EQ((*started)["interval"], 5);
  // The device code stays on this side, in pending. It is not among the keys handed to the page,
  // which are listed in full above.
  EXPECT_TRUE(pending.device_code.copy());
  Json sent = Json::object();
  sent["client"] = "porvik";
  sent["name"] = computer_name();
  sent["platform"] = "linux-x64";
  // The body is compared as text, so the order client, name, platform counts too.
  EXPECT_EQ(server->requests().at(0).body, to_compact(sent));

  const std::string polled = answer(poll_sign_in(pending));
  EXPECT_EQ(polled, R"({"status":"signedIn","email":"demo@velmora.example"})");
  // A completed sign-in uses the code up; a further poll would then answer expired without a
  // request.
  EXPECT_FALSE(pending.device_code.copy());
  const auto session = load_session();
  ASSERT_TRUE(session);
  // The page learns the e-mail but must not see the token, so the token may not occur anywhere in
  // the answer.
  EXPECT_EQ(polled.find(session->token), std::string::npos);
  // The one poll accounts for the last two requests: it trades the device code for a token, then
  // asks /api/me with that token to learn the e-mail.
  EXPECT_EQ(paths(), (std::vector<std::string>{"/api/device/code", "/api/device/token", "/api/me"}));
  EXPECT_EQ(server->requests().back().header("Authorization"), "Bearer " + session->token);
}

TEST_F(SignInTest, TheCustomerAnswersOnTheConfirmationPage) {
  const std::string code = user_code();
  EXPECT_EQ(answer(poll_sign_in(pending)), R"({"status":"pending"})");
  // No time has been advanced since the first poll, so this one comes before the interval of 5 s
  // has passed.
  EXPECT_EQ(answer(poll_sign_in(pending)), R"({"status":"slowDown"})") << "polled again at once";

  auto page = net::http_send({.url = server->base_url() + "/activate?code=" + code, .total_limit = 5s});
  ASSERT_TRUE(page);
  EXPECT_NE(page->body.find("Sign in this computer"), std::string::npos);
  EXPECT_NE(page->body.find(code), std::string::npos);

  confirm(code, "approve");
  advance(10s);  // the interval grew by 5 s with the slow-down
  EXPECT_EQ(answer(poll_sign_in(pending)), R"({"status":"signedIn","email":"demo@velmora.example"})");
}

TEST_F(SignInTest, DeniedAndExpiredCodesStayPending) {
  confirm(user_code(), "deny");
  EXPECT_EQ(answer(poll_sign_in(pending)), R"({"status":"denied"})");
  // A denial ends the attempt for the customer but leaves the code in pending, unlike a sign-in
  // that succeeds.
  EXPECT_TRUE(pending.device_code.copy());

  (void)user_code();
  // The code was announced with a life of 600 s, so 601 s is just past its end.
  advance(601s);
  EXPECT_EQ(answer(poll_sign_in(pending)), R"({"status":"expired"})");
  EXPECT_TRUE(pending.device_code.copy()) << "only start, cancel or a sign-in drop the code";
  cancel_sign_in(pending);
  EXPECT_FALSE(pending.device_code.copy());
  // Neither the denied nor the expired attempt may have stored anything.
  EXPECT_FALSE(load_session());
}

TEST_F(SignInTest, OddStartRepliesGetDefaults) {
  // A field of the wrong type counts as missing: deviceCode 7 and userCode 1 give empty texts, and
  // expiresIn 120.5 gives 600 because it is not a whole number. An interval of -1 gives the
  // default 5, while 0 is a usable number and is raised to 1.
  struct Case {
    std::string reply;
    std::string answer;
  } cases[] = {
      {"{}",
       R"({"userCode":"","verificationUriComplete":"","verificationUri":"","expiresIn":600,"interval":5})"},
      {R"({"deviceCode":7,"userCode":1,"expiresIn":120.5,"interval":-1})",
       R"({"userCode":"","verificationUriComplete":"","verificationUri":"","expiresIn":600,"interval":5})"},
      {R"({"deviceCode":"dc","userCode":"AB","verificationUriComplete":"http://x/y","expiresIn":120,"interval":0})",
       R"({"userCode":"AB","verificationUriComplete":"http://x/y","verificationUri":"","expiresIn":120,"interval":1})"},
  };
  for (const auto& c : cases) {
    server->set_fault("/device/code", {.status = 200, .body = c.reply});
    EXPECT_EQ(answer(start_sign_in(pending)), c.answer) << c.reply;
  }
  // The last case is the one whose deviceCode is a text, so its code is what the loop leaves
  // behind.
  EXPECT_EQ(pending.device_code.copy(), "dc");

  // A start that succeeds replaces the earlier code even when the reply brings none. Keeping dc
  // here would let the next poll ask about a sign-in that is no longer the current one.
  server->set_fault("/device/code", {.status = 200, .body = "{}"});
  ASSERT_TRUE(start_sign_in(pending));
  EXPECT_FALSE(pending.device_code.copy()) << "no code in the reply leaves none pending";
  // Cleared so that the check below speaks of the poll alone.
  server->clear_requests();
  EXPECT_EQ(answer(poll_sign_in(pending)), R"({"status":"expired"})");
  EXPECT_TRUE(server->requests().empty());
}

// The service's addresses go to the browser only when they are web addresses; the code still signs the
// computer in when typed by hand.
TEST_F(SignInTest, OnlyWebAddressesAreHandedOn) {
  // An address is either passed on unchanged or replaced by an empty text. The scheme is matched
  // without regard to case, so HTTPS passes and FILE does not. In the last case everything before
  // the @ is user information and the real host is evil.example, so the address is dropped
  // although it begins like the service's own.
  struct Case {
    std::string sent;
    std::string kept;
  } cases[] = {
      {"https://velmora.com/device?code=AB", "https://velmora.com/device?code=AB"},
      {"HTTPS://VELMORA.COM/DEVICE", "HTTPS://VELMORA.COM/DEVICE"},
      {"file:///etc/passwd", ""},
      {"FILE:///C:/Windows/System32/calc.exe", ""},
      {"javascript:alert(document.cookie)", ""},
      {"C:\\x.exe", ""},
      {"\\\\server\\share\\setup.exe", ""},
      {"/usr/bin/xterm", ""},
      {"mailto:someone@example.com", ""},
      {"https://velmora.com@evil.example/", ""},
  };
  for (const Case& c : cases) {
    start_standin({.auto_approve = true,
                   .code_reply = {{"verificationUriComplete", c.sent}, {"verificationUri", c.sent}}});
    auto started = start_sign_in(pending);
    ASSERT_TRUE(started) << started.error();
    EXPECT_EQ((*started)["verificationUriComplete"], c.kept) << c.sent;
    EXPECT_EQ((*started)["verificationUri"], c.kept) << c.sent;
    EXPECT_EQ(answer(poll_sign_in(pending)), R"({"status":"signedIn","email":"demo@velmora.example"})")
        << c.sent;
  }
  // Values that are not texts are treated like refused addresses: the start succeeds and both
  // fields are empty.
  start_standin({.code_reply = {{"verificationUriComplete", 5}, {"verificationUri", nullptr}}});
  auto started = start_sign_in(pending);
  ASSERT_TRUE(started) << started.error();
  EXPECT_EQ((*started)["verificationUriComplete"], "");
  EXPECT_EQ((*started)["verificationUri"], "");
}

// Polls stay between one second and a minute apart and a code lives at most an hour, whatever the
// service asks: an interval of 2^64-1 read as a signed number would be a wait of -1 s.
TEST_F(SignInTest, TheIntervalAndTheCodesLifeStayWithinBounds) {
  // Whole numbers from zero up are clamped: 61 becomes 60, 3601 becomes 3600 and an interval of 0
  // becomes 1, while an expiresIn of 0 stays 0. Negative numbers, fractions, texts and null are
  // not clamped but replaced by the defaults 5 and 600, so -5 gives 5 and not 1.
  struct Case {
    std::string sent;
    std::int64_t interval;
    std::int64_t expires_in;
  } cases[] = {
      {R"({"interval":18446744073709551615,"expiresIn":18446744073709551615})", 60, 3600},
      {R"({"interval":9223372036854775807,"expiresIn":9223372036854775807})", 60, 3600},
      {R"({"interval":61,"expiresIn":3601})", 60, 3600},
      {R"({"interval":60,"expiresIn":3600})", 60, 3600},
      {R"({"interval":0,"expiresIn":0})", 1, 0},
      {R"({"interval":1,"expiresIn":5})", 1, 5},
      {R"({"interval":-5,"expiresIn":-1})", 5, 600},
      {R"({"interval":-18446744073709551615,"expiresIn":-9223372036854775808})", 5, 600},
      {R"({"interval":2.5,"expiresIn":1e300})", 5, 600},
      {R"({"interval":"7","expiresIn":null})", 5, 600},
  };
  for (const Case& c : cases) {
    // The parser keeps 18446744073709551615 as an unsigned number, so the case reaches the code
    // under test with its full value.
    start_standin({.code_reply = nlohmann::json::parse(c.sent)});
    auto started = start_sign_in(pending);
    ASSERT_TRUE(started) << started.error();
    EXPECT_EQ((*started)["interval"], c.interval) << c.sent;
    EXPECT_EQ((*started)["expiresIn"], c.expires_in) << c.sent;
  }
}

TEST_F(SignInTest, StartFailuresLeaveThePendingCodeAlone) {
  // Put there by hand so that a failed start which cleared or replaced it would show at the end of
  // the test.
  pending.device_code.set("earlier");
  // The service's own words are shown when the reply is JSON with a non-empty error; an HTML page
  // or an empty error gives the fixed text. A 201 is a failure as well, even with a deviceCode in
  // its body, and that code must not reach pending.
  const std::pair<standin::Fault, std::string> cases[] = {
      {{.status = 503, .body = R"({"error":"Sign-in is closed for maintenance."})"},
       "error: Sign-in is closed for maintenance."},
      {{.status = 500, .body = "<html>down</html>", .content_type = "text/html"},
       "error: Couldn't start sign-in."},
      {{.status = 201, .body = R"({"deviceCode":"x"})"}, "error: Couldn't start sign-in."},
      {{.status = 503, .body = R"({"error":""})"}, "error: Couldn't start sign-in."},
  };
  for (const auto& [fault, text] : cases) {
    server->set_fault("/device/code", fault);
    EXPECT_EQ(answer(start_sign_in(pending)), text);
  }
  // Port 1 on the local machine stands for a service that cannot be reached.
  profile.set_env("PORVIK_API_URL", "http://127.0.0.1:1/api");
  EXPECT_EQ(answer(start_sign_in(pending)), std::string("error: ") + kUnreachable);
  // While the service is out of reach a poll reports an error and not a status such as expired, so
  // the attempt is not taken for finished.
  EXPECT_EQ(answer(poll_sign_in(pending)), std::string("error: ") + kUnreachable);
  EXPECT_EQ(pending.device_code.copy(), "earlier");
}

TEST_F(SignInTest, TokenRepliesMapToStatuses) {
  pending.device_code.set("dc");
  // The error word decides, not the HTTP status: 400 stands for slowDown in one case and for
  // expired in another. An unknown word, a value that is not a text or a page that is not JSON
  // ends the attempt as expired.
  const std::pair<standin::Fault, std::string> cases[] = {
      {{.status = 428, .body = R"({"error":"authorization_pending"})"}, "pending"},
      {{.status = 400, .body = R"({"error":"slow_down"})"}, "slowDown"},
      {{.status = 403, .body = R"({"error":"access_denied"})"}, "denied"},
      {{.status = 400, .body = R"({"error":"expired_token"})"}, "expired"},
      {{.status = 400, .body = R"({"error":"something new"})"}, "expired"},
      {{.status = 400, .body = R"({"error":5})"}, "expired"},
      {{.status = 502, .body = "<html>bad gateway</html>", .content_type = "text/html"}, "expired"},
  };
  for (const auto& [fault, status] : cases) {
    server->set_fault("/device/token", fault);
    EXPECT_EQ(answer(poll_sign_in(pending)), R"({"status":")" + status + R"("})") << fault.body;
  }
  // None of these answers drops the code, not even denied or expired.
  EXPECT_EQ(pending.device_code.copy(), "dc");
  server->clear_faults();
  server->clear_requests();
  EXPECT_EQ(answer(poll_sign_in(pending)), R"({"status":"expired"})") << "the stand-in never issued it";
  EXPECT_EQ(server->requests().at(0).body, R"({"deviceCode":"dc"})");
}

TEST_F(SignInTest, ATokenWithoutDeviceIdIsStillStored) {
  pending.device_code.set("dc");
  // The reply has a token but no deviceId, which is stored as an empty text and does not make the
  // sign-in fail.
  server->set_fault("/device/token", {.status = 200, .body = R"({"token":"not-known-there"})"});
  // The stand-in does not know the token, so /me refuses it; the session stays stored.
  EXPECT_EQ(answer(poll_sign_in(pending)), "error: This computer was signed out.");
  // The session is stored and the code dropped before the e-mail is asked for, so a refusal at
  // that last step undoes neither.
  EXPECT_EQ(load_session(), (Session{"not-known-there", ""}));
  EXPECT_FALSE(pending.device_code.copy());

  server->clear_requests();
  sign_out(app);
  ASSERT_EQ(server->requests().size(), 1u);
  // Signing out still asks for the revocation, with the empty device id it has, and then forgets
  // the session.
  EXPECT_EQ(server->requests()[0].body, R"({"deviceId":""})");
  EXPECT_FALSE(load_session());
}

TEST_F(SignInTest, AStoreThatFailsKeepsTheCodePending) {
  start_standin({.auto_approve = true});
  (void)user_code();
  // Makes the store refuse the new session; its text has to come through to the page word for
  // word.
  store.write_failure = "Couldn't access platform storage: Windows ERROR_NO_SUCH_LOGON_SESSION";
  EXPECT_EQ(answer(poll_sign_in(pending)),
            "error: Couldn't access platform storage: Windows ERROR_NO_SUCH_LOGON_SESSION");
  // The code is dropped only once the session is stored, so a failed write leaves it pending.
  EXPECT_TRUE(pending.device_code.copy());
}

TEST_F(SignInTest, AuthStatus) {
  EXPECT_EQ(answer(auth_status(app)), "null");
  EXPECT_TRUE(server->requests().empty()) << "no session, no request";

  sign_in();
  EXPECT_EQ(answer(auth_status(app)), R"("demo@velmora.example")");

  // A failure page that is not JSON offers no text to show, so a general one takes its place.
  server->set_fault("/me", {.status = 500, .body = "<html/>", .content_type = "text/html"});
  EXPECT_EQ(answer(auth_status(app)), "error: Something went wrong.");
  // A reply without a usable e-mail reads as null, the same answer as having no session, although
  // the session is still stored.
  server->set_fault("/me", {.status = 200, .body = R"({"email":null})"});
  EXPECT_EQ(answer(auth_status(app)), "null");
  {
    // Shortens the time limit within this block, so that a service which never answers fails after
    // 300 ms and the test need not wait out the normal limit.
    ApiTimeLimitOverride limit(300ms);
    server->set_fault("/me", {.never_answer = true});
    EXPECT_EQ(answer(auth_status(app)), std::string("error: ") + kUnreachable);
  }
  EXPECT_TRUE(load_session()) << "failures other than 401 keep the session";

  // A session the service no longer knows is gone, and the page is told why.
  server->set_fault("/me", {.status = 401, .body = R"({"error":"Revoked"})"});
  // Only the 401 removes the session. The removal happens during this call, which is why the next
  // one answers null and not the error again.
  EXPECT_EQ(answer(auth_status(app)), "error: This computer was signed out.");
  EXPECT_FALSE(load_session());
  EXPECT_EQ(answer(auth_status(app)), "null") << "once gone, simply signed out";
}

// The library stays readable when the service cannot be reached at start: the e-mail last seen is
// remembered beside the index (never the token), and forgotten with the session.
TEST_F(SignInTest, TheLastKnownEmailOutlivesAnUnreachableService) {
  std::filesystem::create_directories(*app.data_dir());  // made by start-up in the program
  // Nothing has been remembered yet, and a missing record is not an error.
  EXPECT_EQ(to_compact(known_account(app)), "null");
  sign_in();
  EXPECT_EQ(to_compact(known_account(app)), "null") << "remembered by the command, not by poll_sign_in";
  EXPECT_EQ(answer(auth_status(app)), R"("demo@velmora.example")");
  EXPECT_EQ(to_compact(known_account(app)), R"("demo@velmora.example")");
  const auto record = read_file(*app.data_dir() / kKnownAccountFile);
  ASSERT_TRUE(record);
  EXPECT_EQ(*record, R"({"email":"demo@velmora.example"})");
  // The record is a plain file beside the index, so the token must not occur in it.
  EXPECT_EQ(record->find(load_session()->token), std::string::npos);

  profile.set_env("PORVIK_API_URL", "http://127.0.0.1:1/api");
  // The failed status call must leave the record alone, since that is the very moment it is
  // needed.
  EXPECT_EQ(answer(auth_status(app)), std::string("error: ") + kUnreachable);
  EXPECT_EQ(to_compact(known_account(app)), R"("demo@velmora.example")");

  profile.set_env("PORVIK_API_URL", server->api_url());
  // A 401 without any body has the same effect as one that carries an error text.
  server->set_fault("/me", {.status = 401});
  EXPECT_EQ(answer(auth_status(app)), "error: This computer was signed out.");
  EXPECT_EQ(to_compact(known_account(app)), "null");
  EXPECT_FALSE(remembered_email(app));

  // Writes the record while no session is stored: known_account needs both, so the e-mail alone
  // does not count as an account.
  remember_email(app, "demo@velmora.example");
  EXPECT_EQ(to_compact(known_account(app)), "null") << "no session, no account";
  sign_in();
  sign_out(app);
  EXPECT_FALSE(remembered_email(app)) << "signing out forgets it";

  // Damaged records read as no e-mail: an empty file, text that is not JSON, a number, an empty
  // text, and an array where an object belongs.
  for (const char* odd : {"", "not json", R"({"email":7})", R"({"email":""})", R"(["a@b.c"])"}) {
    ASSERT_TRUE(write_file_atomic(*app.data_dir() / kKnownAccountFile, odd));
    EXPECT_FALSE(remembered_email(app)) << odd;
  }
}

TEST_F(SignInTest, SignOutRevokesTheDeviceAndForgetsTheSession) {
  sign_in();
  // Copied before signing out, because the id and the token are needed for the checks after the
  // session is gone.
  const Session session = *load_session();
  sign_out(app);
  ASSERT_EQ(server->requests().size(), 1u);
  EXPECT_EQ(server->requests()[0].path, "/api/devices/revoke");
  EXPECT_EQ(server->requests()[0].body, R"({"deviceId":")" + session.device_id + R"("})");
  EXPECT_FALSE(load_session());
  // Asks with the old token directly, which shows that the service itself refuses it and that it
  // was not merely forgotten here.
  EXPECT_TRUE(api_request(session.token, "/me").error().is_signed_out()) << "the token was revoked";

  sign_in();
  // The revocation cannot be delivered now, but that must not keep the computer signed in.
  profile.set_env("PORVIK_API_URL", "http://127.0.0.1:1/api");
  sign_out(app);
  EXPECT_FALSE(load_session()) << "offline, the session goes all the same";
}

// COMPUTERNAME wins whenever it is set, even to an empty text. Unset, or holding the byte 0xff,
// which cannot occur in UTF-8, it gives way to the host name, and that in turn to a fixed text.
TEST_F(SignInTest, TheComputerIsNamedByTheEnvironmentOrTheHost) {
  profile.set_env("COMPUTERNAME", "Studio PC");
  EXPECT_EQ(computer_name(), "Studio PC");
  profile.set_env("COMPUTERNAME", "");
  EXPECT_EQ(computer_name(), "");
  profile.set_env("COMPUTERNAME", std::nullopt);
  EXPECT_EQ(computer_name(), platform::host_name().value_or("This computer"));
  profile.set_env("COMPUTERNAME", "\xff");
  EXPECT_EQ(computer_name(), platform::host_name().value_or("This computer"));
  EXPECT_EQ(platform_name(), "linux-x64");
}

}  // namespace
}  // namespace porvik

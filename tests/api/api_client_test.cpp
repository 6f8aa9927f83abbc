// The service client against the stand-in: statuses, bodies, transport failures and the headers
// that arrive on the other side.
#include "api/api_client.h"

#include <gtest/gtest.h>

#include "common/identity.h"
#include "support/standin_fixture.h"

namespace porvik {
namespace {

using namespace std::chrono_literals;
using test::StandinTest;

class ApiClientTest : public StandinTest {};

// The outcome of an authorised call as one line: "value: <json>" or "error: <text>".
std::string outcome(const std::expected<Json, ApiError>& result) {
  // A success without usable JSON holds null and prints as "value: null", so it can't be mistaken
  // for an error with empty text.
  return result ? "value: " + to_compact(*result) : "error: " + result.error().text();
}

TEST_F(ApiClientTest, AnswersByStatusAndBody) {
  struct Case {
    const char* name;
    standin::Fault fault;
    // The full line `outcome` must give. Objects print with members sorted by name at every depth,
    // whatever order the reply had.
    std::string expected;
  } cases[] = {
      {"401 with an error body is still signed out",
       {.status = 401, .body = R"({"error":"Token revoked"})"},
       "error: This computer was signed out."},
      {"403 with a string error",
       {.status = 403, .body = R"({"error":"Your plan has ended."})"},
       "error: Your plan has ended."},
      {"500 with HTML",
       {.status = 500, .body = "<html><body>Oops</body></html>", .content_type = "text/html"},
       "error: Something went wrong."},
      {"500 with a numeric error", {.status = 500, .body = R"({"error":5})"}, "error: Something went wrong."},
      {"403 with an empty error", {.status = 403, .body = R"({"error":""})"}, "error: Something went wrong."},
      {"502 with no body", {.status = 502}, "error: Something went wrong."},
      {"204 with no body", {.status = 204}, "value: null"},
      {"200 that is not JSON",
       {.status = 200, .body = "<p>hi</p>", .content_type = "text/html"},
       "value: null"},
      {"200 nested beyond reason", {.status = 200, .body = std::string(100000, '[')}, "value: null"},
      {"200 with a NUL byte after the value",
       {.status = 200, .body = std::string("{\"a\":1}\0junk", 12)},
       "value: null"},
      {"500 whose error is followed by a NUL byte",
       {.status = 500, .body = std::string("{\"error\":\"Hidden\"}\0", 19)},
       "error: Something went wrong."},
      {"200 with members in any order",
       {.status = 200, .body = R"({"b":1,"a":{"d":[{"z":0,"y":1}],"c":2}})"},
       R"(value: {"a":{"c":2,"d":[{"y":1,"z":0}]},"b":1})"},
  };
  // Every case reuses one path, so a mismatch is told apart by the case's name alone.
  for (auto& c : cases) {
    server->set_fault("/probe", c.fault);
    EXPECT_EQ(outcome(api_request("tok", "/probe")), c.expected) << c.name;
  }
}

TEST_F(ApiClientTest, DecodesRecordsWithTheDecodersOwnWords) {
  // The decoder gets the reply's raw text, not parsed JSON, and its error string must come out
  // unchanged as the error's text.
  auto decode = [](std::string_view text) -> std::expected<int, std::string> {
    if (text == "42") return 42;
    return std::unexpected("expected 42, got " + std::string(text));
  };
  server->set_fault("/probe", {.status = 200, .body = "42"});
  EXPECT_EQ(api_request("tok", "/probe", std::nullopt, decode).value(), 42);
  server->set_fault("/probe", {.status = 200, .body = "41"});
  EXPECT_EQ(api_request("tok", "/probe", std::nullopt, decode).error().text(), "expected 42, got 41");
  // The status has to be judged before the body: if the empty body reached the decoder, the error
  // would be "expected 42, got " instead of signed out.
  server->set_fault("/probe", {.status = 401});
  EXPECT_TRUE(api_request("tok", "/probe", std::nullopt, decode).error().is_signed_out());
}

// A reply read as it arrives (the library manifest) ends as api_request's do, and is never held.
TEST_F(ApiClientTest, ReadsARecordReplyPieceByPiece) {
  struct Reading {
    // Stays 0 unless the client reports a length before the body.
    std::uint64_t declared = 0;
    std::string pieces;
    std::expected<void, ApiError> result;
  };
  // Runs one streamed call and keeps all it delivered. With `stop_at` empty the reader takes
  // everything; otherwise it refuses as soon as that text has been seen.
  const auto read = [](std::size_t max_reply, std::string_view stop_at = {}) {
    Reading r;
    r.result = api_read(
        "tok", "/probe", max_reply, [&](std::uint64_t length) { r.declared = length; },
        [&](std::string_view piece) -> std::expected<void, std::string> {
          // Appending before searching finds `stop_at` even when it is split between two pieces.
          r.pieces += piece;
          if (!stop_at.empty() && r.pieces.find(stop_at) != std::string::npos)
            return std::unexpected("the decoder stopped");
          return {};
        });
    return r;
  };
  // 10 + 300,000 + 2 = 300,012 bytes. However the transfer is cut up, the joined pieces must equal
  // this text.
  const std::string body = R"({"files":[)" + std::string(300000, ' ') + "]}";
  server->set_fault("/probe", {.status = 200, .body = body});
  const auto whole = read(kMaxRecordReplyBytes);
  ASSERT_TRUE(whole.result) << whole.result.error().text();
  EXPECT_EQ(whole.pieces, body);
  EXPECT_EQ(whole.declared, body.size());
  EXPECT_EQ(read(kMaxRecordReplyBytes, "files").result.error().text(), "the decoder stopped");
  // Declared too long: nothing of it is read.
  const auto declared = read(body.size() - 1);
  // The limit was 300,011 for a declared 300,012, so a single byte over is enough to refuse.
  EXPECT_EQ(declared.result.error().text(), "The server's reply was too large.");
  EXPECT_EQ(declared.pieces, "");

  // This body has no end, so the call must stop itself at 100,000 bytes; the text shows that the
  // size limit ended it and not a time limit.
  server->set_fault("/probe", {.body = "[", .endless = true, .filler = "0,"});
  EXPECT_EQ(read(100000).result.error().text(), "The server's reply was too large.");

  server->set_fault("/probe", {.status = 401, .body = R"({"error":"Token revoked"})"});
  EXPECT_TRUE(read(kMaxRecordReplyBytes).result.error().is_signed_out());
  server->set_fault("/probe", {.status = 403, .body = R"({"error":"Your plan has ended."})"});
  const auto refused = read(kMaxRecordReplyBytes);
  EXPECT_EQ(refused.result.error().text(), "Your plan has ended.");
  // A refusal's body goes into the error text and must never reach the reader, which expects
  // records.
  EXPECT_EQ(refused.pieces, "");
  server->set_fault("/probe", {.status = 500, .body = "<html>Oops</html>", .content_type = "text/html"});
  EXPECT_EQ(read(kMaxRecordReplyBytes).result.error().text(), "Something went wrong.");
}

// For these calls an HTTP status is not a failure: even 400 and 401 come back as values. A body
// that is empty or not JSON becomes an empty object here, where `api_request` gives null.
TEST_F(ApiClientTest, PublicPostsHandBackEveryStatus) {
  struct Case {
    standin::Fault fault;
    std::uint16_t status;
    std::string body;
  } cases[] = {
      {{.status = 400, .body = "bad request", .content_type = "text/plain"}, 400, "{}"},
      {{.status = 401, .body = R"({"error":"nope"})"}, 401, R"({"error":"nope"})"},
      {{.status = 200, .body = R"({"b":[1],"a":"x"})"}, 200, R"({"a":"x","b":[1]})"},
      {{.status = 204}, 204, "{}"},
  };
  for (auto& c : cases) {
    server->set_fault("/probe", c.fault);
    auto reply = api_post_public("/probe", Json::object());
    // Stops the test on a transport error, since the lines below read through `reply`.
    ASSERT_TRUE(reply) << reply.error();
    EXPECT_EQ(reply->status, c.status);
    EXPECT_EQ(to_compact(reply->body), c.body);
  }
}

TEST_F(ApiClientTest, TransportFailuresBecomeOneLine) {
  const std::string unreachable = "Can't reach Velmora. Check your internet connection.";
  // Nothing is expected to listen on port 1 of the loopback address, so the connection is refused
  // at once.
  profile.set_env("PORVIK_API_URL", "http://127.0.0.1:1/api");
  EXPECT_EQ(outcome(api_request("tok", "/me")), "error: " + unreachable);
  EXPECT_EQ(api_post_public("/device/code", Json::object()).error(), unreachable);

  // Used as given: the empty base leaves just the path, which is no URL at all.
  profile.set_env("PORVIK_API_URL", "");
  // libcurl's own wording passes through here; only failures to reach the server get the friendly
  // line.
  EXPECT_EQ(outcome(api_request("tok", "/me")), "error: URL using bad/illegal format or missing URL");
  EXPECT_EQ(api_post_public("/device/code", Json::object()).error(),
            "URL using bad/illegal format or missing URL");

  profile.set_env("PORVIK_API_URL", server->api_url());
  server->set_fault("/me", {.never_answer = true});
  // Lives to the end of the test and so covers both calls; without it each would wait out the
  // ordinary time limit.
  ApiTimeLimitOverride limit(300ms);
  EXPECT_EQ(outcome(api_request("tok", "/me")), "error: " + unreachable);
  server->set_fault("/device/code", {.never_answer = true});
  EXPECT_EQ(api_post_public("/device/code", Json::object()).error(), unreachable);
}

// No reply can exhaust memory: a body held in memory stops at its limit (small for generic JSON,
// whose tree costs many times its text; large enough for a 200,000-file manifest when decoded
// into records), declared or not, and the call ends with a clear text.
TEST_F(ApiClientTest, RepliesPastTheirLimitEndClearly) {
  const std::string too_large = "error: The server's reply was too large.";
  // Sends "[0,0,0," and so on: a sound start of an array at every point, so nothing but its size
  // can end it.
  const standin::Fault endless{.body = "[", .endless = true, .filler = "0,"};
  server->set_fault("/probe", endless);
  EXPECT_EQ(outcome(api_request("tok", "/probe")), too_large);
  EXPECT_EQ(api_post_public("/probe", Json::object()).error(), "The server's reply was too large.");
  // Returns the length it was given, so a success also proves that the whole body arrived.
  auto decode = [](std::string_view text) -> std::expected<std::size_t, std::string> { return text.size(); };
  EXPECT_EQ(api_request("tok", "/probe", std::nullopt, decode).error().text(),
            "The server's reply was too large.");

  server->set_fault("/probe", {.status = 200, .body = std::string(kMaxJsonReplyBytes + 1, ' ')});
  EXPECT_EQ(outcome(api_request("tok", "/probe")), too_large);
  // A record reply may be larger than a generic one.
  EXPECT_EQ(api_request("tok", "/probe", std::nullopt, decode).value(), kMaxJsonReplyBytes + 1);
  // Exactly at the limit is still accepted: the blank text is read in full and ends as null
  // because it isn't JSON.
  server->set_fault("/probe", {.status = 200, .body = std::string(kMaxJsonReplyBytes, ' ')});
  EXPECT_EQ(outcome(api_request("tok", "/probe")), "value: null");
  // 53,300,000 / 200,000 allows about 266 bytes for each file.
  EXPECT_GE(kMaxRecordReplyBytes, std::size_t{53'300'000});  // 200,000 files as the service lists them
}

TEST_F(ApiClientTest, TheBaseIsJoinedByPlainConcatenation) {
  // A base ending in "/" plus "/me" gives "/api//me"; the doubled slash is kept.
  profile.set_env("PORVIK_API_URL", server->api_url() + "/");
  (void)api_request("tok", "/me");
  profile.set_env("PORVIK_API_URL", server->base_url() + "/elsewhere");
  (void)api_request("tok", "/me");
  profile.set_env("PORVIK_API_URL", std::nullopt);
  EXPECT_EQ(api_base_url(), "https://api.velmora.example/api");
  // These bytes are not valid UTF-8 and count as no setting, unlike the empty string, which is
  // used as given.
  profile.set_env("PORVIK_API_URL", "\xff\xfe");
  EXPECT_EQ(api_base_url(), "https://api.velmora.example/api");

  const auto requests = server->requests();
  // `api_base_url` sends nothing, so just the two calls above are recorded.
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].path, "/api//me");
  EXPECT_EQ(requests[1].path, "/elsewhere/me");
}

TEST_F(ApiClientTest, HeadersOnTheWire) {
  const std::string agent = "VelmoraPorvik/" + std::string(kVersion);
  Json body = Json::object();
  // Added out of order on purpose: the body on the wire must have "alpha" first.
  body["zeta"] = 1;
  body["alpha"] = "a";
  (void)api_request("tok en", "/me");
  (void)api_request("tok en", "/devices/revoke", body);
  (void)api_post_public("/device/code", body);

  // Header names ignore case and their order doesn't matter, so they are lowered and sorted.
  // Duplicates stay in the list, so a header sent twice fails the comparison.
  auto names = [](const standin::RecordedRequest& r) {
    std::vector<std::string> out;
    for (const auto& [name, value] : r.headers) {
      std::string lower = name;
      // `std::tolower` is undefined for negative values, which a plain char may hold.
      for (auto& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
      out.push_back(lower);
    }
    std::sort(out.begin(), out.end());
    return out;
  };
  const auto requests = server->requests();
  ASSERT_EQ(requests.size(), 3u);

  const auto& get = requests[0];
  EXPECT_EQ(get.method, "GET");
  // The list is exact: an added header, such as a content type on a GET, fails as surely as a lost
  // one.
  EXPECT_EQ(names(get),
            (std::vector<std::string>{"accept", "authorization", "host", "user-agent", "x-client"}));
  // The space in the token arrives as it is, neither escaped nor cut.
  EXPECT_EQ(get.header("Authorization"), "Bearer tok en");
  EXPECT_EQ(get.header("x-client"), "porvik");
  EXPECT_EQ(get.header("User-Agent"), agent);
  EXPECT_EQ(get.header("Accept"), "*/*");
  EXPECT_EQ(get.body, "");

  const auto& post = requests[1];
  EXPECT_EQ(post.method, "POST");
  EXPECT_EQ(names(post), (std::vector<std::string>{"accept", "authorization", "content-length",
                                                   "content-type", "host", "user-agent", "x-client"}));
  EXPECT_EQ(post.header("Content-Type"), "application/json");
  EXPECT_EQ(post.header("Authorization"), "Bearer tok en");
  EXPECT_EQ(post.body, R"({"alpha":"a","zeta":1})");

  const auto& open = requests[2];
  EXPECT_EQ(open.method, "POST");
  EXPECT_EQ(open.body, R"({"alpha":"a","zeta":1})");
  // A public post carries neither the token nor `x-client`.
  EXPECT_EQ(names(open),
            (std::vector<std::string>{"accept", "content-length", "content-type", "host", "user-agent"}));
  EXPECT_EQ(open.header("User-Agent"), agent);
}

}  // namespace
}  // namespace porvik

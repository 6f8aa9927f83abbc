// The one HTTP client: streaming, aborts, redirects, limits and the classification of failures,
// against a real listener on loopback.
#include "net/http_client.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "api/api_client.h"
#include "common/identity.h"
#include "net/reason_phrase.h"
#include "standin/server.h"

namespace porvik::net {
namespace {

using namespace std::chrono_literals;

TEST(ReasonPhrase, StandardCodesHaveTheirPhraseAndOthersAStandIn) {
  const std::pair<std::uint16_t, std::string> cases[] = {
      {200, "200 OK"},
      {204, "204 No Content"},
      {403, "403 Forbidden"},
      {404, "404 Not Found"},
      {418, "418 I'm a teapot"},
      {500, "500 Internal Server Error"},
      {599, "599 <unknown status code>"},
      {0, "0 <unknown status code>"},
  };
  for (const auto& [status, text] : cases) EXPECT_EQ(status_text(status), text);
}

class HttpClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto& http = server.http();
    http.Get("/t/stream", [](const httplib::Request&, httplib::Response& res) {
      res.set_chunked_content_provider("application/octet-stream",
                                       [](std::size_t offset, httplib::DataSink& sink) {
                                         if (offset >= 9) {
                                           sink.done();
                                           return true;
                                         }
                                         return sink.write("abc", 3);
                                       });
    });
    http.Get("/t/fixed", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(std::string(1000, 'x'), "application/octet-stream");
    });
    http.Get("/t/to-stream",
             [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/t/stream"); });
    http.Get("/t/to-ftp", [](const httplib::Request&, httplib::Response& res) {
      res.set_redirect("ftp://127.0.0.1/file");
    });
    http.Get("/t/loop", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/t/loop"); });
    http.Get("/t/stall", [this](const httplib::Request&, httplib::Response& res) {
      res.set_chunked_content_provider("text/plain", [this](std::size_t offset, httplib::DataSink& sink) {
        if (offset == 0) return sink.write("x", 1);
        // One byte, then nothing until the test is over.
        while (!released) std::this_thread::sleep_for(10ms);
        return false;
      });
    });
    http.Post("/t/echo", [](const httplib::Request& req, httplib::Response& res) {
      res.set_content(req.body, "text/plain");
    });
    ASSERT_TRUE(server.start());
  }
  void TearDown() override {
    released = true;
    server.stop();
  }

  HttpRequest get(std::string path) {
    HttpRequest request;
    request.url = server.base_url() + path;
    request.total_limit = 5s;
    return request;
  }

  std::atomic<bool> released{false};
  standin::Server server;
};

TEST_F(HttpClientTest, StreamsTheBodyToTheSinkAfterTheHead) {
  std::vector<std::string> events;
  HttpRequest request = get("/t/fixed");
  request.on_head = [&](const HttpHead& head) {
    events.push_back("head " + std::to_string(head.status) + " " +
                     std::to_string(head.content_length().value_or(0)));
    return true;
  };
  std::size_t received = 0;
  request.sink = [&](std::string_view chunk) {
    if (received == 0) events.push_back("body");
    received += chunk.size();
    return true;
  };
  auto response = http_send(request);
  ASSERT_TRUE(response) << response.error().detail;
  EXPECT_EQ(events, (std::vector<std::string>{"head 200 1000", "body"}));
  EXPECT_EQ(received, 1000u);
  EXPECT_TRUE(response->body.empty());
  EXPECT_EQ(response->head.header("content-type"), "application/octet-stream");
}

TEST_F(HttpClientTest, RedirectsAreFollowedOnlyToHttpAndNotForever) {
  auto followed = http_send(get("/t/to-stream"));
  ASSERT_TRUE(followed) << followed.error().detail;
  EXPECT_EQ(followed->status(), 200);
  EXPECT_EQ(followed->body, "abcabcabc");
  EXPECT_FALSE(followed->head.header("Location")) << "only the final response's headers are kept";

  auto ftp = http_send(get("/t/to-ftp"));
  ASSERT_FALSE(ftp);
  EXPECT_EQ(ftp.error().kind, HttpFailure::Other);
  EXPECT_NE(ftp.error().detail.find("ftp"), std::string::npos) << ftp.error().detail;

  auto loop = http_send(get("/t/loop"));
  ASSERT_FALSE(loop);
  EXPECT_EQ(loop.error().kind, HttpFailure::Other);
  EXPECT_EQ(loop.error().text(), loop.error().detail);
}

TEST_F(HttpClientTest, OnHeadSinkOrStopTokenAbortTheTransfer) {
  bool wrote = false;
  HttpRequest refused = get("/t/stream");
  refused.on_head = [](const HttpHead& head) { return head.status == 299; };
  refused.sink = [&](std::string_view) { return wrote = true; };
  auto by_head = http_send(refused);
  ASSERT_FALSE(by_head);
  EXPECT_EQ(by_head.error().kind, HttpFailure::Aborted);
  EXPECT_FALSE(wrote);

  HttpRequest one_chunk = get("/t/stream");
  int chunks = 0;
  one_chunk.sink = [&](std::string_view) { return ++chunks < 1; };
  auto by_sink = http_send(one_chunk);
  ASSERT_FALSE(by_sink);
  EXPECT_EQ(by_sink.error().kind, HttpFailure::Aborted);
  EXPECT_EQ(chunks, 1);

  std::stop_source stop;
  server.set_fault("/t/hang", {.never_answer = true});
  HttpRequest hanging = get("/t/hang");
  hanging.total_limit.reset();
  hanging.stop = stop.get_token();
  std::jthread stopper([&] {
    std::this_thread::sleep_for(100ms);
    stop.request_stop();
  });
  auto by_stop = http_send(hanging);
  ASSERT_FALSE(by_stop);
  EXPECT_EQ(by_stop.error().kind, HttpFailure::Aborted);
}

TEST_F(HttpClientTest, TimeOutsAndConnectFailuresReadAsUnreachable) {
  server.set_fault("/t/hang", {.never_answer = true});
  HttpRequest hanging = get("/t/hang");
  hanging.total_limit = 200ms;
  auto timed_out = http_send(hanging);
  ASSERT_FALSE(timed_out);
  EXPECT_EQ(timed_out.error().kind, HttpFailure::Unreachable);
  EXPECT_EQ(timed_out.error().text(), "Can't reach Velmora. Check your internet connection.");

  // A download has no total limit; a stall of a whole period still ends it.
  HttpRequest stalled = get("/t/stall");
  stalled.total_limit.reset();
  stalled.stall_limit = StallLimit{1, 1s};
  auto stall = http_send(stalled);
  ASSERT_FALSE(stall);
  EXPECT_EQ(stall.error().kind, HttpFailure::Unreachable);

  HttpRequest refused;
  refused.url = "http://127.0.0.1:1/api/me";
  auto no_connection = http_send(refused);
  ASSERT_FALSE(no_connection);
  EXPECT_EQ(no_connection.error().text(), "Can't reach Velmora. Check your internet connection.");

  for (const char* url : {"", "/me", "http://[::1/x"}) {
    HttpRequest bad;
    bad.url = url;
    auto result = http_send(bad);
    ASSERT_FALSE(result) << url;
    EXPECT_EQ(result.error().kind, HttpFailure::Other) << url;
    EXPECT_EQ(result.error().text(), "URL using bad/illegal format or missing URL") << url;
  }
}

TEST_F(HttpClientTest, SendsOnlyWhatTheRequestNames) {
  HttpRequest plain = get("/t/fixed");
  ASSERT_TRUE(http_send(plain));
  HttpRequest post = get("/t/echo");
  post.method = HttpMethod::Post;
  post.user_agent = std::string(porvik::service_user_agent());
  post.headers = {{"Content-Type", "application/json"}, {"Accept", "application/json"}};
  post.body = std::string(5000, 'b');  // large enough that libcurl would otherwise ask for 100 Continue
  auto echoed = http_send(post);
  ASSERT_TRUE(echoed);
  EXPECT_EQ(echoed->body, post.body);

  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_FALSE(requests[0].header("User-Agent"));
  EXPECT_EQ(requests[0].header("Accept"), "*/*");
  EXPECT_EQ(requests[1].header("User-Agent"), "VelmoraPorvik/" + std::string(kVersion));
  EXPECT_EQ(requests[1].header("Accept"), "application/json");
  EXPECT_EQ(requests[1].header("Content-Type"), "application/json");
  EXPECT_FALSE(requests[1].header("Expect"));
}

TEST_F(HttpClientTest, AConnectionCarriesTheNextRequestButNoneOfItsOptions) {
  Connection connection;
  HttpRequest post = get("/t/echo");
  post.method = HttpMethod::Post;
  post.user_agent = std::string(porvik::service_user_agent());
  post.headers = {{"Content-Type", "application/json"}, {"X-Trace", "1"}};
  post.body = "{}";
  ASSERT_TRUE(http_send(post, connection));
  ASSERT_TRUE(http_send(get("/t/fixed"), connection));
  // A transfer its sink aborts leaves no half-read reply on the connection for the next one.
  HttpRequest aborted = get("/t/stream");
  aborted.sink = [](std::string_view) { return false; };
  ASSERT_FALSE(http_send(aborted, connection));
  auto after = http_send(get("/t/fixed"), connection);
  ASSERT_TRUE(after) << after.error().detail;
  EXPECT_EQ(after->body, std::string(1000, 'x'));
  ASSERT_TRUE(http_send(get("/t/fixed")));  // no Connection: a connection of its own

  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 5u);
  EXPECT_EQ(requests[1].method, "GET");
  EXPECT_FALSE(requests[1].header("User-Agent"));
  EXPECT_FALSE(requests[1].header("X-Trace"));
  EXPECT_EQ(requests[1].client_port, requests[0].client_port);
  EXPECT_EQ(requests[2].client_port, requests[0].client_port);
  EXPECT_NE(requests[4].client_port, requests[3].client_port);
}

}  // namespace
}  // namespace porvik::net

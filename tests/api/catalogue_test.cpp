// The account catalogue against the in-process stand-in.
#include "api/catalogue.h"

#include <gtest/gtest.h>

#include "api/api_client.h"
#include "api/session.h"
#include "api/sign_in.h"
#include "support/standin_fixture.h"
#include "support/test_app.h"

namespace porvik {
namespace {

using namespace std::chrono_literals;

// Each test begins with a signed-in session, because library() answers "Sign in first." without
// one.
class CatalogueTest : public test::StandinTest {
 protected:
  // The order matters: the server must run before start_sign_in, which fills pending for
  // poll_sign_in. Automatic approval lets a single poll finish the sign-in. A failed ASSERT here
  // keeps the test body from running.
  void SetUp() override {
    start_standin({.auto_approve = true});
    Pending pending;
    ASSERT_TRUE(start_sign_in(pending));
    ASSERT_TRUE(poll_sign_in(pending));
  }
  std::string answer(const std::expected<Json, std::string>& result) {
    return result ? to_compact(*result) : "error: " + result.error();
  }
  test::TestApp app;
};

TEST_F(CatalogueTest, PassesTheCatalogueThroughWithMembersSorted) {
  auto catalogue = library();
  ASSERT_TRUE(catalogue) << catalogue.error();
  const Json& products = (*catalogue)["products"];
  ASSERT_TRUE(products.is_array());
  std::vector<std::string> without_releases;
  for (const auto& product : products) {
    if (product["kind"] == "plugin" && !product.contains("releases"))
      without_releases.push_back(product["slug"]);
  }
  EXPECT_EQ(without_releases, std::vector<std::string>{"emberverb"});

  // Members are sorted at every depth, and the unknown member "extra" passes through instead of
  // being dropped.
  server->set_fault("/library",
                    {.status = 200, .body = R"({"products":[{"title":"T","kind":"plugin","productId":"p",
      "releases":[{"version":"1.0.0","platform":"windows"}],"slug":"s","extra":{"z":1,"a":2}}]})"});
  EXPECT_EQ(answer(library()),
            R"({"products":[{"extra":{"a":2,"z":1},"kind":"plugin","productId":"p",)"
            R"("releases":[{"platform":"windows","version":"1.0.0"}],"slug":"s","title":"T"}]})");
  // A success with no body is a null value, not an error.
  server->set_fault("/library", {.status = 200});
  EXPECT_EQ(answer(library()), "null");
}

TEST_F(CatalogueTest, FailuresKeepTheSessionExceptARefusal) {
  const std::pair<standin::Fault, std::string> cases[] = {
      {{.status = 403, .body = R"({"error":"Your subscription has lapsed."})"},
       "Your subscription has lapsed."},
      {{.status = 500, .body = "<!doctype html><h1>500</h1>", .content_type = "text/html"},
       "Something went wrong."},
      {{.status = 404, .body = R"({"error":{"text":"no"}})"}, "Something went wrong."},
  };
  for (const auto& [fault, text] : cases) {
    server->set_fault("/library", fault);
    EXPECT_EQ(answer(library()), "error: " + text);
  }
  {
    // Confined to this block so that the short limit doesn't reach the calls after it.
    ApiTimeLimitOverride limit(300ms);
    server->set_fault("/library", {.never_answer = true});
    EXPECT_EQ(answer(library()), "error: Can't reach Velmora. Check your internet connection.");
  }
  // Refusal by plan, server error, missing page and timeout have all left the session alone.
  EXPECT_TRUE(load_session());

  // A 401 is the one failure here that deletes the stored session.
  server->set_fault("/library", {.status = 401});
  EXPECT_EQ(answer(library()), "error: This computer was signed out.");
  EXPECT_FALSE(load_session());
  EXPECT_EQ(answer(auth_status(app)), "null");
  // The 401 fault is still set, yet the text differs: without a session the call ends before the
  // server's answer counts.
  EXPECT_EQ(answer(library()), "error: Sign in first.");
}

}  // namespace
}  // namespace porvik

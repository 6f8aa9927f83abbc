#include "menubar/page_rules.h"

#include <gtest/gtest.h>

namespace porvik {
namespace {

TEST(PageRules, AddressesMapOntoThePagesOwnFilesOnly) {
  struct Case {
    std::string_view path;
    std::optional<std::string> expected;
  } cases[] = {
      {"/", "index.html"},
      {"", "index.html"},
      {"/index.html", "index.html"},
      {"/assets/index-3f2a.js", "assets/index-3f2a.js"},
      {"//assets//x.css", "assets/x.css"},
      {"/../secret", std::nullopt},
      {"/assets/../../x", std::nullopt},
      {"/./index.html", std::nullopt},
      {"/a\\b", std::nullopt},
      {"/%2e%2e/x", std::nullopt},
      {"/qrc:/x", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(page_resource_path(c.path), c.expected) << c.path;
}

TEST(PageRules, ThePolicyIsTheFirstThingInTheHead) {
  const std::string meta =
      "<meta http-equiv=\"Content-Security-Policy\" content=\"" + std::string(kContentSecurityPolicy) + "\">";
  struct Case {
    std::string html;
    std::string expected;
  } cases[] = {
      {"<!doctype html><html lang=\"en\"><head><meta charset=\"UTF-8\"><script "
       "src=\"./a.js\"></script></head></html>",
       "<!doctype html><html lang=\"en\"><head>" + meta +
           "<meta charset=\"UTF-8\"><script src=\"./a.js\"></script></head></html>"},
      {"<HTML><HEAD data-x=1>x</HEAD>", "<HTML><HEAD data-x=1>" + meta + "x</HEAD>"},
      {"<html><header>h</header><head></head>", "<html><header>h</header><head>" + meta + "</head>"},
      {"<html><body>no head</body>", "<html>" + meta + "<body>no head</body>"},
      {"just text", meta + "just text"},
  };
  for (const Case& c : cases) EXPECT_EQ(with_content_security_policy(c.html), c.expected) << c.html;
}

TEST(PageRules, ThePolicyKeepsThePageToItsOwnCodeAndLocalMedia) {
  const std::string csp(kContentSecurityPolicy);
  for (const char* directive : {"default-src 'none'", "script-src 'self'", "style-src 'self'",
                                "media-src porvik-file:", "object-src 'none'", "base-uri 'none'"}) {
    EXPECT_NE(csp.find(directive), std::string::npos) << directive;
  }
  EXPECT_EQ(csp.find("unsafe"), std::string::npos);
  EXPECT_EQ(csp.find("http"), std::string::npos);
}

}  // namespace
}  // namespace porvik

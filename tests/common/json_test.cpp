#include "common/json.h"

#include <gtest/gtest.h>

namespace porvik {
namespace {

TEST(JsonStrict, RejectsADuplicatedMemberAtAnyDepth) {
  EXPECT_FALSE(parse_json_strict(R"({"a":1,"a":2})"));
  EXPECT_FALSE(parse_json_strict(R"({"x":{"a":1,"b":2,"a":3}})"));
  EXPECT_FALSE(parse_json_strict(R"([{"a":1},{"b":1,"b":1}])"));
  EXPECT_EQ(parse_json_strict(R"({"a":1,"a":2})").error(), "duplicate field `a`");
}

TEST(JsonStrict, AcceptsTheSameNameInSeparateObjects) {
  auto parsed = parse_json_strict(R"([{"a":1},{"a":2,"b":{"a":3}}])");
  ASSERT_TRUE(parsed) << parsed.error();
  EXPECT_EQ((*parsed)[1]["b"]["a"], 3);
}

TEST(JsonStrict, ReportsSyntaxErrors) {
  for (const char* text : {"", "{", "{\"folder\":}", "nul", "[1,]"}) {
    EXPECT_FALSE(parse_json_strict(text)) << text;
  }
}

TEST(JsonCompact, KeepsMemberOrderAndAddsNoBlanks) {
  Json o = Json::object();
  o["token"] = "t";
  o["device_id"] = "d";
  EXPECT_EQ(to_compact(o), R"({"token":"t","device_id":"d"})");
}

}  // namespace
}  // namespace porvik

/*
 * Pins down what parse_json_strict refuses, with the error texts callers see, and the exact text
 * to_compact writes.
 */
#include "common/json.h"

#include <gtest/gtest.h>

namespace porvik {
namespace {

TEST(JsonStrict, RejectsADuplicatedMemberAtAnyDepth) {
  EXPECT_FALSE(parse_json_strict(R"({"a":1,"a":2})"));
  EXPECT_FALSE(parse_json_strict(R"({"x":{"a":1,"b":2,"a":3}})"));
  // Names are counted for each object separately: only the second object repeats one.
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

TEST(JsonStrict, RefusesATextWithANulByte) {
  // The reader underneath took a NUL byte for the end of the text and read only what came before.
  for (const std::string& text :
       {std::string("{\"a\":1}\0{\"a\":2}", 15), std::string("{\"a\":1}\0", 8), std::string("[1,\0 2]", 7)}) {
    const auto parsed = parse_json_strict(text);
    ASSERT_FALSE(parsed) << to_compact(*parsed);
    EXPECT_EQ(parsed.error(), "syntax error: a NUL byte in the text");
  }
}

// Sorted members would put device_id first, so this fails if insertion order is lost.
TEST(JsonCompact, KeepsMemberOrderAndAddsNoBlanks) {
  Json o = Json::object();
  o["token"] = "t";
  o["device_id"] = "d";
  EXPECT_EQ(to_compact(o), R"({"token":"t","device_id":"d"})");
}

}  // namespace
}  // namespace porvik

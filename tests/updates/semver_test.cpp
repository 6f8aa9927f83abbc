/*
 * Pins how release versions are parsed, ordered and written back. The ordering and round-trip
 * tests go through v(), which expects its text to parse, while the rejection test calls
 * parse_release_version directly to read the error.
 */
#include "updates/semver.h"

#include <gtest/gtest.h>

namespace porvik {
namespace {

// A failed parse is recorded without ending the test, and a default SemVer is returned, so a
// mistyped row is reported by its text and the remaining rows still run.
SemVer v(std::string_view text) {
  auto parsed = parse_release_version(text);
  EXPECT_TRUE(parsed) << text;
  return parsed.value_or(SemVer{});
}

TEST(SemVerTest, OrdersReleasesAndPreReleases) {
  // Each row: a < b.
  const std::pair<const char*, const char*> ascending[] = {
      {"0.2.0", "0.3.0"},
      {"0.2.0", "0.2.1"},
      {"0.9.9", "1.0.0"},
      {"1.9.0", "1.10.0"},
      {"0.2.0", "0.3.0-beta.1"},
      {"0.3.0-beta.1", "0.3.0"},
      {"1.0.0-alpha", "1.0.0-alpha.1"},
      {"1.0.0-alpha.1", "1.0.0-alpha.beta"},
      {"1.0.0-alpha.beta", "1.0.0-beta"},
      {"1.0.0-beta", "1.0.0-beta.2"},
      {"1.0.0-beta.2", "1.0.0-beta.11"},
      {"1.0.0-beta.11", "1.0.0-rc.1"},
      {"1.0.0-rc.1", "1.0.0"},
      {"1.0.0-1", "1.0.0-a"},
      {"1.0.0-99999999999999999999", "1.0.0-100000000000000000000"},
      {"1.0.0-Z", "1.0.0-a"},
  };
  // Each row is tried in both directions. Numeric identifiers compare as numbers, so beta.2 comes
  // before beta.11, although comparing text would put "11" first. The row of twenty nines exceeds
  // the 64-bit maximum of 18446744073709551615, so such identifiers can't be compared by
  // converting them to 64-bit integers.
  for (const auto& [a, b] : ascending) {
    EXPECT_TRUE(compare_precedence(v(a), v(b)) < 0) << a << " < " << b;
    EXPECT_TRUE(is_newer(v(b), v(a))) << b << " newer than " << a;
    EXPECT_FALSE(is_newer(v(a), v(b))) << a << " not newer than " << b;
  }
  EXPECT_FALSE(is_newer(v("0.2.0"), v("0.2.0")));
  // Build metadata does not order.
  EXPECT_TRUE(compare_precedence(v("1.0.0+a"), v("1.0.0+b")) == 0);
  // Equality does look at build metadata, so two versions of equal precedence need not be equal.
  EXPECT_FALSE(v("1.0.0+a") == v("1.0.0+b"));
}

TEST(SemVerTest, ParsesAndWritesBack) {
  const std::pair<const char*, const char*> cases[] = {
      {"0.3.0", "0.3.0"},
      {"v0.3.0", "0.3.0"},
      {"vvv1.2.3-rc.1+build.5", "1.2.3-rc.1+build.5"},
      {"1.0.0-0A.is.legal", "1.0.0-0A.is.legal"},
      {"1.0.0+001", "1.0.0+001"},
      {"18446744073709551615.0.0", "18446744073709551615.0.0"},
  };
  // 18446744073709551615 is the largest 64-bit value and must survive the round trip; the next
  // number up is among the rejected texts below.
  for (const auto& [text, written] : cases) EXPECT_EQ(v(text).to_string(), written) << text;
}

TEST(SemVerTest, RejectsWhatIsNotASemanticVersion) {
  // A leading zero is refused in a purely numeric pre-release identifier (`01`) but accepted above
  // in `0A` and in build metadata (`001`). Only a lowercase `v` prefix is dropped, and surrounding
  // spaces are not trimmed.
  const char* invalid[] = {
      "",         "v",      "1",        "1.2",        "1.2.3.4", "01.2.3",
      "1.02.3",   "1.2.3-", "1.2.3-01", "1.2.3-a..b", "1.2.3+",  "1.2.3+a_b",
      " 1.2.3",   "1.2.3 ", "V1.2.3",   "1.2.x",      "-1.2.3",  "18446744073709551616.0.0",
      "yesterday"};
  for (const char* text : invalid) {
    auto parsed = parse_release_version(text);
    ASSERT_FALSE(parsed) << text;
    EXPECT_EQ(parsed.error(), std::string("invalid semantic version `") + text + "`");
  }
}

}  // namespace
}  // namespace porvik

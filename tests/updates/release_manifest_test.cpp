/*
 * Feeds literal manifest text to decode_release_manifest and literal dates to
 * is_rfc3339_date_time, with no server or disk involved. A manifest comes in two forms: one with a
 * `platforms` map keyed by target, and one with a single url and signature at the top level. The
 * first test reads both forms, the second pins the error for each malformed body, and the third
 * pins the date check that the decoder's `pub_date` error refers to. Most errors are compared as
 * whole strings, so rewording a message means changing its row here.
 */
#include "updates/release_manifest.h"

#include <gtest/gtest.h>

namespace porvik {
namespace {

TEST(ReleaseManifestTest, ReadsTheStaticAndTheDynamicForm) {
  // The doubled `v` before the version is dropped, and fields the decoder has no use for (`extra`,
  // and `size` inside a platform) do not make it fail.
  auto static_form = decode_release_manifest(R"({
    "version": "vv0.3.0-beta.1", "notes": "n", "pub_date": "2026-11-01T12:00:00Z", "extra": [1, 2],
    "platforms": {
      "linux-x86_64": {"url": "https://m/l.zip", "signature": "c2ln", "size": 5},
      "windows-x86_64-nsis": {"url": "https://m/w.exe", "signature": "d2lu"}
    }})");
  ASSERT_TRUE(static_form) << static_form.error();
  EXPECT_EQ(static_form->version.to_string(), "0.3.0-beta.1");
  EXPECT_EQ(static_form->notes, "n");
  EXPECT_EQ(static_form->pub_date, "2026-11-01T12:00:00Z");
  // Stops the test here if the map is absent, since the next lines dereference it.
  ASSERT_TRUE(static_form->platforms);
  EXPECT_EQ(static_form->platforms->at("linux-x86_64").url, "https://m/l.zip");
  EXPECT_EQ(static_form->platforms->at("windows-x86_64-nsis").signature, "d2lu");

  // `name` is accepted in place of `version`, and an explicit null for `notes` or `pub_date` is
  // read as if the field were absent.
  auto dynamic = decode_release_manifest(R"({"name": "v0.3.0", "url": "https://m/r.zip", "signature": "c2ln",
                                            "notes": null, "pub_date": null})");
  ASSERT_TRUE(dynamic) << dynamic.error();
  EXPECT_EQ(dynamic->version.to_string(), "0.3.0");
  // An empty `platforms` is what tells the dynamic form from the static one after decoding.
  EXPECT_FALSE(dynamic->platforms);
  EXPECT_FALSE(dynamic->notes);
  EXPECT_EQ(dynamic->dynamic.url, "https://m/r.zip");
  EXPECT_EQ(dynamic->dynamic.signature, "c2ln");
}

TEST(ReleaseManifestTest, RejectsInvalidManifests) {
  // Some rows also fix the order of checks: a body lacking both url and signature is reported for
  // `url`. `name` and `version` fill the same field, so giving both counts as a duplicate even
  // when their values agree.
  const std::pair<const char*, const char*> cases[] = {
      {R"({"version": "0.3.0"})", "invalid release JSON: missing field `url`"},
      {R"({"version": "0.3.0", "url": "https://m/r.zip"})",
       "invalid release JSON: missing field `signature`"},
      {R"({"url": "https://m/r.zip", "signature": "s"})", "invalid release JSON: missing field `version`"},
      {R"({"version": "0.3", "url": "u", "signature": "s"})",
       "invalid release JSON: invalid semantic version `0.3`"},
      {R"({"version": 3, "url": "u", "signature": "s"})", "invalid release JSON: `version` must be a string"},
      {R"({"version": "0.3.0", "pub_date": "yesterday", "url": "u", "signature": "s"})",
       "invalid release JSON: `pub_date` `yesterday` is not an RFC 3339 date-time"},
      {R"({"version": "0.3.0", "version": "0.4.0", "url": "u", "signature": "s"})",
       "invalid release JSON: duplicate field `version`"},
      {R"({"version": "0.3.0", "name": "0.3.0", "url": "u", "signature": "s"})",
       "invalid release JSON: duplicate field `version`"},
      {R"({"version": "0.3.0", "platforms": {"linux-x86_64": {"url": "u", "url": "v", "signature": "s"}}})",
       "invalid release JSON: duplicate field `url`"},
      {R"({"version": "0.3.0", "platforms": {"linux-x86_64": {"url": "u"}}})",
       "invalid release JSON: missing field `signature` in platform `linux-x86_64`"},
      {R"({"version": "0.3.0", "platforms": ["linux-x86_64"]})",
       "invalid release JSON: `platforms` must be an object"},
      {R"({"version": "0.3.0", "notes": 1, "url": "u", "signature": "s"})",
       "invalid release JSON: `notes` must be a string"},
      {R"(["0.3.0"])", "invalid release JSON: the release must be a JSON object"},
  };
  for (const auto& [body, error] : cases) {
    auto decoded = decode_release_manifest(body);
    ASSERT_FALSE(decoded) << body;
    EXPECT_EQ(decoded.error(), error) << body;
  }
  // For text that is not JSON at all only the prefix is pinned, which leaves the rest of the
  // message free.
  EXPECT_TRUE(decode_release_manifest("{").error().starts_with("invalid release JSON: "));
}

TEST(ReleaseManifestTest, ChecksRfc3339DateTimes) {
  // Covers lowercase `t` and `z`, fractions, numeric offsets, a leap second (`:60`), 29 February
  // in the leap year 2024, and year 1.
  const char* valid[] = {"2026-11-01T12:00:00Z",        "2026-11-01t12:00:00z",
                         "2026-11-01T12:00:00.123456Z", "2026-11-01T12:00:00+02:00",
                         "2024-02-29T23:59:60-11:30",   "0001-01-01T00:00:00Z"};
  // The day is checked against the month and year: 2026 is no leap year, so 29 February fails, and
  // November has no 31st. A dot needs digits after it, an offset needs two-digit hours below 24,
  // and nothing may follow the zone, not even a space.
  const char* invalid[] = {"yesterday",
                           "2026-11-01",
                           "2026-11-01 12:00:00Z",
                           "2026-11-01T12:00:00",
                           "2026-13-01T12:00:00Z",
                           "2026-02-29T12:00:00Z",
                           "2026-11-31T12:00:00Z",
                           "2026-11-01T24:00:00Z",
                           "2026-11-01T12:60:00Z",
                           "2026-11-01T12:00:00.Z",
                           "2026-11-01T12:00:00+2:00",
                           "2026-11-01T12:00:00+02:00 ",
                           "2026-11-01T12:00:00+24:00",
                           "2026-11-01T12:00:00ZZ"};
  for (const char* text : valid) EXPECT_TRUE(is_rfc3339_date_time(text)) << text;
  for (const char* text : invalid) EXPECT_FALSE(is_rfc3339_date_time(text)) << text;
}

}  // namespace
}  // namespace porvik

// Simple upper-casing answers alike on every system: this file runs in core_tests on Linux and in the
// Windows tests under Wine.
#include "platform/text.h"

#include <gtest/gtest.h>

#include <string>

namespace porvik {
namespace {

TEST(SimpleUpperCasing, OneNameExactlyWhenEachUnitUpperCasesAlike) {
  struct Case {
    const char* a;
    const char* b;
    bool one_name;
  };
  const Case cases[] = {
      {"Kick.wav", "KICK.WAV", true},
      {"\xCF\x83", "\xCF\x82", true},                   // σ, ς
      {"\xCF\x82", "\xCE\xA3", true},                   // ς, Σ
      {"\xC4\xB1", "i", true},                          // ı, i
      {"\xC4\xB1", "I", true},                          // ı, I
      {"\xC5\xBF", "s", true},                          // ſ, s
      {"\xC5\xBF", "S", true},                          // ſ, S
      {"\xC2\xB5", "\xCE\xBC", true},                   // µ (micro sign), μ
      {"\xC2\xB5", "\xCE\x9C", true},                   // µ, Μ
      {"\xC3\xA4rger", "\xC3\x84RGER", true},           // ärger, ÄRGER
      {"\xC3\xBF", "\xC5\xB8", true},                   // ÿ, Ÿ
      {"\xC7\x86", "\xC7\x85", true},                   // ǆ, ǅ
      {"\xE2\x85\xB0", "\xE2\x85\xA0", true},           // ⅰ, Ⅰ (a number, but cased)
      {"\xE2\x93\x90", "\xE2\x92\xB6", true},           // ⓐ, Ⓐ (a symbol, but cased)
      {"\xC3\x9F", "ss", false},                        // ß: no full case folding
      {"\xC3\x9F", "\xE1\xBA\x9E", false},              // ß, ẞ: ß has no one-letter capital
      {"\xC4\xB0", "i", false},                         // İ is its own capital
      {"\xF0\x90\x90\xA8", "\xF0\x90\x90\x80", false},  // 𐐨, 𐐀: two units each, kept
      {"a", "b", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(platform::to_upper_simple(c.a) == platform::to_upper_simple(c.b), c.one_name)
        << c.a << " vs " << c.b;
  }
}

TEST(SimpleUpperCasing, MapsOneUnitForOne) {
  struct Case {
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {"", ""},
      {"Drums/Kick 01.wav", "DRUMS/KICK 01.WAV"},
      {"\xCF\x83\xCF\x82 \xC3\x9F \xC4\xB1", "\xCE\xA3\xCE\xA3 \xC3\x9F I"},       // σς ß ı -> ΣΣ ß I
      {"\xF0\x9F\x8E\xB5 \xF0\x90\x90\xA8", "\xF0\x9F\x8E\xB5 \xF0\x90\x90\xA8"},  // 🎵 𐐨 as they are
      {"b\xE4"
       "d",
       "B\xEF\xBF\xBD"
       "D"},  // a byte that is not UTF-8 reads as U+FFFD
      {std::string("a\0b", 3), std::string("A\0B", 3)},
  };
  for (const auto& c : cases) EXPECT_EQ(platform::to_upper_simple(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace porvik

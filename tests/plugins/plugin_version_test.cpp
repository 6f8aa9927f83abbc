#include "plugins/plugin_version.h"

#include <gtest/gtest.h>

namespace porvik {
namespace {

// The plug-in list's order (the page's isNewerVersion): the installation refuses an installer older
// than what is installed by the same rule, so the two never disagree.
TEST(PluginVersionOrder, ComparesDottedNumbersFromTheLeft) {
  struct Case {
    const char* a;
    const char* b;
    bool newer;
  };
  const Case cases[] = {
      {"1.5.0", "1.4.2", true},
      {"1.4.2", "1.5.0", false},
      {"1.4.2", "1.4.2", false},
      {"1.10", "1.9", true},
      {"2.0", "2", false},
      {"2.0.1", "2", true},
      {"2", "1.99.99", true},
      {"1.2-beta", "1.1", false},  // a piece that is not a number ends it with "not newer"
      {"1.2", "1.2-beta", false},
      {"2.0", "1.x", true},  // decided before the piece that is not a number
      {"", "1.0", false},
      {"1.0", "", false},
      {"1..2", "1.0.1", false},
      {"01.2", "1.1", true},
      {"1.02", "1.2", false},
      {"99999999999999999999999.0", "99999999999999999999998.9", true},  // no number is too long
      {"1.0.0.1", "1.0", true},
  };
  for (const auto& c : cases) EXPECT_EQ(is_newer_plugin_version(c.a, c.b), c.newer) << c.a << " vs " << c.b;
}

}  // namespace
}  // namespace porvik

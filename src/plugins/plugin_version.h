#pragma once

#include <string_view>

namespace porvik {

// Whether dotted plug-in version `a` is newer than `b`, by the plug-in list's rule: pieces compared
// as numbers from the left, a missing piece counting as 0; a piece that is not a number ends the
// comparison with "not newer" (so 1.10 is newer than 1.9, 2.0 is not newer than 2, and 1.2-beta is
// not newer than 1.1). The page orders versions the same way (ui/src/rules/version_order.ts).
bool is_newer_plugin_version(std::string_view a, std::string_view b);

}  // namespace porvik

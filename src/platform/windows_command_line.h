#pragma once

#include <string>
#include <string_view>
#include <vector>

// Windows command lines as text. Pure functions, compiled on every platform so they are tested here.
namespace porvik::platform {

// Quotes one argument the way the C runtime's parser reads it back (blanks, tabs and quotes force
// quotes; backslashes before a quote are doubled).
std::string quote_windows_argument(std::string_view arg);

// The program followed by its quoted arguments, separated by blanks.
std::string windows_command_line(std::string_view program, const std::vector<std::string>& args);

}  // namespace porvik::platform

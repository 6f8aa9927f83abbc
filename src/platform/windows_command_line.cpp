/*
 * Builds a Windows command line by quoting the program and each argument, then joining them with
 * blanks.
 */
#include "platform/windows_command_line.h"

namespace porvik::platform {

std::string quote_windows_argument(std::string_view arg) {
  if (!arg.empty() && arg.find_first_of(" \t\n\v\"") == std::string_view::npos) return std::string(arg);
  std::string out = "\"";
  std::size_t backslashes = 0;
  for (const char c : arg) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    // Backslashes are special only before a quote: a\"b, with one backslash, becomes "a\\\"b",
    // with three.
    if (c == '"') {
      out.append(backslashes * 2 + 1, '\\');
    } else {
      out.append(backslashes, '\\');
    }
    backslashes = 0;
    out.push_back(c);
  }
  // Doubled so that the closing quote isn't read as escaped.
  out.append(backslashes * 2, '\\');
  out.push_back('"');
  return out;
}

std::string windows_command_line(std::string_view program, const std::vector<std::string>& args) {
  std::string line = quote_windows_argument(program);
  for (const auto& a : args) {
    line.push_back(' ');
    line += quote_windows_argument(a);
  }
  return line;
}

}  // namespace porvik::platform

#include "platform/login_item.h"

namespace porvik::platform {

std::string desktop_exec_value(const std::filesystem::path& program) {
  const std::string path = program.string();
  // Characters that make the argument need quotes in a desktop entry's Exec line.
  constexpr std::string_view kReserved = " \t\n\"'\\><~|&;$*?#()`";
  const bool quoted = path.find_first_of(kReserved) != std::string::npos;
  std::string arg;
  if (quoted) arg.push_back('"');
  for (char c : path) {
    if (c == '%') {
      arg += "%%";  // field codes start with %
    } else if (quoted && (c == '"' || c == '`' || c == '$' || c == '\\')) {
      arg.push_back('\\');
      arg.push_back(c);
    } else {
      arg.push_back(c);
    }
  }
  if (quoted) arg.push_back('"');
  // The value is a string, which escapes backslashes and line ends once more.
  std::string value;
  for (char c : arg) {
    if (c == '\\') {
      value += "\\\\";
    } else if (c == '\n') {
      value += "\\n";
    } else {
      value.push_back(c);
    }
  }
  return value;
}

}  // namespace porvik::platform

/*
 * Runs an installer and turns its exit code and error output into success or one sentence for the
 * user. A failure to start gets its own wording, apart from an installer that ran and ended with a
 * nonzero code.
 */
#include "plugins/installer_run.h"

#include <algorithm>

#include "platform/utf16.h"
#include "plugins/plugin_installer.h"

namespace porvik {

namespace {

bool is_blank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_blank(s.back())) s.remove_suffix(1);
  return s;
}

std::string first_error_line(std::string_view standard_error) {
  // Well-formed UTF-8 only: a round trip through UTF-16 replaces ill-formed bytes with U+FFFD.
  const std::string text = platform::utf16_to_utf8(platform::utf8_to_utf16(standard_error));
  std::string_view rest(text);
  while (!rest.empty()) {
    const auto end = rest.find('\n');
    // When no line feed is left, end is npos and substr takes all the rest, so an unterminated
    // last line still counts.
    const std::string_view line = trim(rest.substr(0, end));
    if (!line.empty()) return std::string(line);
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return {};
}

}  // namespace

// Code 5 with "\n Disk full\r\n" gives "The installer stopped: Disk full"; with blank output it
// gives "The installer stopped (code 5)."
std::expected<void, std::string> installer_outcome(int exit_code, std::string_view standard_error) {
  if (exit_code == 0) return {};
  const std::string line = first_error_line(standard_error);
  std::string lower = line;
  std::ranges::transform(lower, lower.begin(),
                         [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  // Tested before the general sentence, which would otherwise win for every non-empty line. Only
  // the first non-blank line is searched.
  if (lower.find("cancel") != std::string::npos) return std::unexpected(std::string(kInstallerNotAllowed));
  if (!line.empty()) return std::unexpected("The installer stopped: " + line);
  return std::unexpected("The installer stopped (code " + std::to_string(exit_code) + ").");
}

std::expected<void, std::string> run_installer(const std::filesystem::path& installer) {
  auto outcome = start_plugin_installer(installer);
  if (!outcome) return std::unexpected("Couldn't start the installer: " + outcome.error());
  return installer_outcome(outcome->exit_code, outcome->err);
}

}  // namespace porvik

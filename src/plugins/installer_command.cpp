/*
 * Builds the text that starts an installer silently: a plain switch list for a direct start, and
 * PowerShell arguments whose script holds the path as a quoted literal.
 */
#include "plugins/installer_command.h"

namespace porvik {

const std::vector<std::string>& silent_install_switches() {
  static const std::vector<std::string> switches{"/VERYSILENT", "/SUPPRESSMSGBOXES", "/NORESTART"};
  return switches;
}

std::string powershell_single_quoted(std::string_view text) {
  // U+2018..U+201B in UTF-8: E2 80 98..9B.
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\'') {
      out += "''";
    } else if (i + 2 < text.size() && text[i] == '\xE2' && text[i + 1] == '\x80' &&
               static_cast<unsigned char>(text[i + 2]) >= 0x98 &&
               static_cast<unsigned char>(text[i + 2]) <= 0x9B) {
      // The quote's three bytes are written twice, and i skips two so that the loop's own step
      // lands behind them.
      out.append(text.substr(i, 3));
      out.append(text.substr(i, 3));
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

std::vector<std::string> powershell_install_arguments(std::string_view installer_path) {
  // The switches are spelled out again here, so a change to silent_install_switches() must be
  // repeated in this script.
  const std::string script =
      "$p = Start-Process -FilePath '" + powershell_single_quoted(installer_path) +
      "' -ArgumentList '/VERYSILENT','/SUPPRESSMSGBOXES','/NORESTART' -Verb RunAs -Wait "
      "-PassThru; exit $p.ExitCode";
  return {"-NoProfile", "-NonInteractive", "-ExecutionPolicy", "Bypass", "-Command", script};
}

}  // namespace porvik

#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "common/json.h"

namespace porvik {

class Runtime;
class Clock;

// How the core reaches its host (the Qt shell, porvikctl, or a test). The per-user folders default
// to the platform's known folders; a host overrides them only where it must.
class AppHandle {
 public:
  virtual ~AppHandle() = default;

  // Sends an event to every window. Fire and forget: callers ignore delivery failures.
  virtual void emit(std::string_view event, const Json& payload) = 0;

  [[nodiscard]] virtual std::expected<std::filesystem::path, std::string> data_dir();
  [[nodiscard]] virtual std::expected<std::filesystem::path, std::string> config_dir();
  [[nodiscard]] virtual std::expected<std::filesystem::path, std::string> cache_dir();
  // The program that "Start at login" starts (the installed command when there is one), and whether
  // the user is asked once whether to start it at login (the desktop program asks).
  virtual std::filesystem::path login_program();
  virtual bool asks_start_at_login() const { return true; }

  // Lets the page load files at or below `folder` through the local-file protocol, and nowhere else:
  // the folder served before is served no more.
  virtual void serve_folder(const std::filesystem::path& folder) = 0;
  // Lets the page load files at or below `folder` as well, whatever serve_folder serves (the matched
  // copies in the cache folder).
  virtual void serve_also(const std::filesystem::path& folder) = 0;

  // Ends the program and starts it again with the same arguments. Does not return in the product
  // unless the new process could not be started: then it answers the system's text and runs on.
  [[nodiscard]] virtual std::expected<void, std::string> restart() = 0;
  // Asks the host to end with `code`.
  virtual void exit(int code) = 0;

  // Where async commands and background tasks run, and the clock they wait on.
  virtual Runtime& runtime() = 0;
  virtual Clock& clock();
};

}  // namespace porvik

/*
 * Switches the system's login entry and remembers in the config folder that the user chose. The
 * entry alone answers whether the program starts at login; the file only settles whether the
 * question is still due.
 */
#include "app/start_at_login.h"

#include "base/app_handle.h"
#include "base/dispatcher.h"
#include "platform/files.h"
#include "platform/login_item.h"

namespace porvik {

namespace fs = std::filesystem;

namespace {

// The user's last choice, "on" or "off"; no file until they made one.
constexpr auto kChoiceFile = "start-at-login";

[[nodiscard]] std::expected<void, std::string> record_choice(AppHandle& app, bool enabled) {
  auto dir = app.config_dir();
  if (!dir) return std::unexpected(dir.error());
  std::error_code ec;
  fs::create_directories(*dir, ec);
  if (ec) return std::unexpected(os_error_text(ec));
  return write_file_atomic(*dir / kChoiceFile, enabled ? "on" : "off");
}

bool chosen_before(AppHandle& app) {
  auto dir = app.config_dir();
  std::error_code ec;
  // Existence counts, not content: "off" is an answer too. Without a config folder the user counts
  // as not having chosen.
  return dir && fs::exists(*dir / kChoiceFile, ec);
}

}  // namespace

std::expected<bool, std::string> start_at_login() {
  return platform::login_item_enabled();
}

std::expected<void, std::string> set_login_start(AppHandle& app, bool enabled) {
  // The entry goes first, so a refused change records no choice.
  if (auto set = platform::set_login_item(enabled, app.login_program()); !set) return set;
  return record_choice(app, enabled);
}

bool login_start_question_due(AppHandle& app) {
  return app.asks_start_at_login() && !chosen_before(app);
}

}  // namespace porvik

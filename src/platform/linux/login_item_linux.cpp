/*
 * Starts the program at login through a .desktop file in the autostart folder of the user's config
 * base. The file's presence is the whole state: enabling writes it, disabling removes it, and the
 * query looks only for its existence, not its content.
 */
#include "common/identity.h"
#include "platform/files.h"
#include "platform/known_folders.h"
#include "platform/login_item.h"

namespace porvik::platform {

namespace fs = std::filesystem;

namespace {

constexpr auto kPackageCommand = "/usr/bin/velmora-porvik";

[[nodiscard]] std::expected<fs::path, std::string> entry_path() {
  auto config = user_config_base();
  if (!config) return std::unexpected(config.error());
  return *config / "autostart" / (std::string(kIdentifier) + ".desktop");
}

}  // namespace

std::expected<bool, std::string> login_item_enabled() {
  auto path = entry_path();
  if (!path) return std::unexpected(path.error());
  std::error_code ec;
  const bool there = fs::exists(*path, ec);
  if (ec) return std::unexpected(os_error_text(ec));
  return there;
}

std::expected<void, std::string> set_login_item(bool enabled, const fs::path& program) {
  auto path = entry_path();
  if (!path) return std::unexpected(path.error());
  std::error_code ec;
  if (!enabled) {
    // Removing a file that is not there sets no error, so disabling twice succeeds.
    fs::remove(*path, ec);
    if (ec) return std::unexpected(os_error_text(ec));
    return {};
  }
  fs::create_directories(path->parent_path(), ec);
  if (ec) return std::unexpected(os_error_text(ec));
  const std::string entry =
      "[Desktop Entry]\n"
      "Type=Application\n"
      "Name=" +
      std::string(kProductName) +
      "\n"
      "Exec=" +
      desktop_exec_value(program) +
      "\n"
      "Icon=" +
      std::string(kIdentifier) +
      "\n"
      "Terminal=false\n"
      "X-GNOME-Autostart-enabled=true\n";
  return write_file_atomic(*path, entry);
}

fs::path login_command(const fs::path& running_executable) {
  const fs::path program = running_executable.parent_path() / "velmora-porvik";
  std::error_code ec;
  // True when both names reach the same file, for instance through a link, and the fixed package
  // command is then preferred. If either is missing, the call sets ec and gives false, so the
  // program beside the running executable is used.
  if (fs::equivalent(kPackageCommand, program, ec)) return kPackageCommand;
  return program;
}

}  // namespace porvik::platform

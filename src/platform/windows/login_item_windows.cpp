/*
 * Starts the program at login through a value in the user's Run registry key, named after the
 * product. Turning it on writes the quoted program path, turning it off deletes the value, and the
 * query looks for that same name.
 */
#include "common/identity.h"
#include "platform/login_item.h"
#include "platform/registry.h"
#include "platform/utf16.h"

namespace porvik::platform {

namespace fs = std::filesystem;

namespace {

constexpr std::u16string_view kRunKey = u"Software\\Microsoft\\Windows\\CurrentVersion\\Run";

std::u16string value_name() {
  return utf8_to_utf16(kProductName);
}

}  // namespace

std::expected<bool, std::string> login_item_enabled() {
  auto key = system_registry()->create_user_key(kRunKey);
  if (!key) return std::unexpected(key.error());
  // Only the value's presence counts; the command in it is not compared with any path.
  return (*key)->value(value_name()).has_value();
}

std::expected<void, std::string> set_login_item(bool enabled, const fs::path& program) {
  auto key = system_registry()->create_user_key(kRunKey);
  if (!key) return std::unexpected(key.error());
  if (!enabled) return (*key)->delete_value(value_name());
  // Quoted: the path may hold spaces, and Windows reads the value as a command line.
  const std::u16string path(program.u16string());
  return (*key)->set_value(value_name(), registry_string("\"" + utf16_to_utf8(path) + "\""));
}

fs::path login_command(const fs::path& running_executable) {
  // Swaps the file name and keeps the folder: C:\App\x.exe gives C:\App\velmora-porvik.exe.
  return running_executable.parent_path() / L"velmora-porvik.exe";
}

}  // namespace porvik::platform

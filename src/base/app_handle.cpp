/*
 * Gives a host its default folders, login program and clock by asking the platform layer and the
 * clock module on each call. The three folder getters go through joined(), which puts kIdentifier
 * below the base folder.
 */
#include "base/app_handle.h"

#include "base/clock.h"
#include "common/identity.h"
#include "platform/known_folders.h"
#include "platform/login_item.h"
#include "platform/process.h"

namespace porvik {

namespace {

[[nodiscard]] std::expected<std::filesystem::path, std::string> joined(
    std::expected<std::filesystem::path, std::string> base) {
  // An error passes through unchanged; only a base that was found is extended.
  if (!base) return base;
  return *base / std::string(kIdentifier);
}

}  // namespace

std::expected<std::filesystem::path, std::string> AppHandle::data_dir() {
  return joined(platform::user_data_base());
}
std::expected<std::filesystem::path, std::string> AppHandle::config_dir() {
  return joined(platform::user_config_base());
}
std::expected<std::filesystem::path, std::string> AppHandle::cache_dir() {
  return joined(platform::user_cache_base());
}
std::filesystem::path AppHandle::login_program() {
  return platform::login_command(platform::running_program().executable);
}
Clock& AppHandle::clock() {
  return system_clock();
}

}  // namespace porvik

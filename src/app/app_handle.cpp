/*
 * Builds the per-user data, config and cache paths by appending kIdentifier to the platform's base
 * folder for each.
 */
#include "app/app_handle.h"

#include "app/clock.h"
#include "app/identity.h"
#include "platform/known_folders.h"

namespace porvik {

namespace {

std::expected<std::filesystem::path, std::string> joined(
    std::expected<std::filesystem::path, std::string> base) {
  // The platform's error text passes through unchanged. This step only joins paths, so drag_icon
  // and record_choice create the folder before they write.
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
Clock& AppHandle::clock() { return system_clock(); }

}  // namespace porvik

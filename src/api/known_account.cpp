/*
 * Keeps one e-mail address in a small JSON file in the app's data folder and reads it back
 * cautiously: a record that is missing, malformed or of the wrong type counts as none. Writing
 * reads the record first, and known_account answers from it only while a session is stored.
 */
#include "api/known_account.h"

#include <filesystem>
#include <system_error>

#include "api/session.h"
#include "base/app_handle.h"
#include "common/log.h"
#include "common/utf8.h"
#include "platform/files.h"

namespace porvik {

namespace {

std::optional<std::filesystem::path> record_path(AppHandle& app) {
  auto folder = app.data_dir();
  if (!folder) return std::nullopt;
  return *folder / kKnownAccountFile;
}

}  // namespace

// Compares with the record first, so an unchanged address costs a read and no write.
void remember_email(AppHandle& app, std::string_view email) {
  const auto path = record_path(app);
  if (!path || remembered_email(app) == email) return;
  Json record = Json::object();
  record["email"] = email;
  if (auto written = write_file_atomic(*path, to_compact(record)); !written)
    log::warn("Couldn't remember the signed-in account: {}", written.error());
}

std::optional<std::string> remembered_email(AppHandle& app) {
  const auto path = record_path(app);
  if (!path) return std::nullopt;
  // With an error code, a failing file check means no record instead of an exception.
  std::error_code ec;
  if (!std::filesystem::is_regular_file(*path, ec)) return std::nullopt;
  auto text = read_file(*path);
  if (!text) return std::nullopt;
  auto record = parse_json_strict(*text);
  if (!record || !record->is_object()) return std::nullopt;
  const auto it = record->find("email");
  if (it == record->end() || !it->is_string()) return std::nullopt;
  std::string email = it->get<std::string>();
  // An empty address can be written but reads back as nothing.
  if (email.empty() || !is_valid_utf8(email)) return std::nullopt;
  return email;
}

void forget_email(AppHandle& app) {
  const auto path = record_path(app);
  if (!path) return;
  std::error_code ec;
  std::filesystem::remove(*path, ec);
}

Json known_account(AppHandle& app) {
  if (!load_session()) return Json(nullptr);
  if (auto email = remembered_email(app)) return Json(*email);
  return Json(nullptr);
}

}  // namespace porvik

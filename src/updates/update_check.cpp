/*
 * Runs an update check from the manifest request to the installation and turns the result into a
 * log line, a command answer or a menu payload. The same check serves a single call and the
 * background task. Each step in check_and_install ends the check with an outcome when it fails, so
 * an installation is reached only after the download and the signature check succeeded. The
 * version installed meanwhile is shared by all copies of one UpdateSettings through a shared
 * pointer.
 */
#include "updates/update_check.h"

#include <fmt/format.h>

#include "base/app_handle.h"
#include "base/clock.h"
#include "base/dispatcher.h"
#include "base/runtime.h"
#include "common/identity.h"
#include "common/log.h"
#include "net/url_origin.h"
#include "platform/private_files.h"
#include "platform/process.h"

namespace porvik {

namespace {

constexpr std::string_view kDownloadFolderPrefix = "velmora-update-";

}  // namespace

// Built on the first call and then kept. Copies still point to the same installed version, so a
// check by command and the periodic task see each other's installation.
const UpdateSettings& program_update_settings() {
  static const UpdateSettings settings{compiled_updater_config(), platform::running_program()};
  return settings;
}

UpdateOutcome check_for_update(AppHandle& app) {
  return check_for_update(app, program_update_settings());
}

namespace {

[[nodiscard]] UpdateOutcome check_and_install(AppHandle& app, const UpdateSettings& settings) {
  UpdaterConfig config = settings.config;
  // Works on a copy of the configuration. If 1.1.0 was installed while 1.0.0 still runs, an
  // offered 1.1.0 is no longer newer and the check ends as up to date.
  if (auto installed = settings.installed_version->copy()) config.current_version = *installed;

  auto updater = updater_from_config(std::move(config));
  if (!updater) return update::Failed{updater.error()};
  auto release = fetch_release(*updater);
  if (!release) return update::Failed{release.error()};
  if (!*release) return update::UpToDate{};

  const std::string version = (*release)->version;
  log::info("update check: {} is available at {}", version, net::loggable_url((*release)->download_url));
  // Decided after the manifest is known, so the user can be told the version, and before the
  // download, so a copy that may not replace itself fetches no installer.
  switch (update_route(settings.target)) {
    case UpdateRoute::Self:
      break;
    case UpdateRoute::PackageManager:
      return update::UpdateElsewhere{version,
                                     fmt::format(fmt::runtime(kUpdateWithPackageManagerText), version)};
    case UpdateRoute::Manual:
      return update::UpdateElsewhere{version, fmt::format(fmt::runtime(kUpdateByDownloadText), version)};
  }

  // `folder` must stay alive until install_release has returned, because the release is
  // downloaded, verified and installed from this one path.
  auto folder = platform::PrivateFolder::create(platform::temp_folder(), kDownloadFolderPrefix);
  if (!folder) return update::Failed{folder.error()};
  const std::filesystem::path file = folder->path() / "release";
  if (auto downloaded = download_release(*updater, **release, file); !downloaded) {
    return update::Failed{downloaded.error()};
  }
  // Must stay between download and installation: it checks the bytes on disk and that the
  // signature names this release.
  if (auto verified = verify_release_file(*updater, **release, file); !verified)
    return update::Failed{verified.error()};
  // On Windows a successful installation ends the process here.
  if (auto installed = install_release(file, settings.target); !installed) {
    return update::Failed{installed.error()};
  }

  // Recorded only after success, so a failed installation is tried again by the next check. It is
  // set before the event goes out, so whoever reacts to the event finds it in place.
  settings.installed_version->set(version);
  app.emit(kUpdateReadyEvent, Json(version));
  return update::Installed{version};
}

void log_outcome(const UpdateOutcome& outcome) {
  if (std::holds_alternative<update::UpToDate>(outcome)) {
    log::info("update check: {} is up to date", kVersion);
  } else if (const auto* installed = std::get_if<update::Installed>(&outcome)) {
    log::info("update check: {} installed", installed->version);
  } else if (const auto* elsewhere = std::get_if<update::UpdateElsewhere>(&outcome)) {
    log::info("update check: {}", elsewhere->text);
  } else if (const auto* failed = std::get_if<update::Failed>(&outcome)) {
    log::warn("update check failed: {}", failed->text);
  }
}

}  // namespace

UpdateOutcome check_for_update(AppHandle& app, const UpdateSettings& settings) {
  log::info("update check: started ({} installed)",
            settings.installed_version->copy().value_or(std::string(kVersion)));
  auto outcome = check_and_install(app, settings);
  log_outcome(outcome);
  return outcome;
}

void spawn_update_task(AppHandle& app) {
  spawn_update_task(app, program_update_settings());
}

// The task owns its copy of the settings but holds `app` by reference, so `app` must outlive it.
void spawn_update_task(AppHandle& app, UpdateSettings settings) {
  app.runtime().spawn([&app, settings = std::move(settings)](std::stop_token stop) {
    // A false answer from either wait ends the task.
    if (!app.clock().sleep_for(kFirstUpdateCheckDelay, stop)) return;
    do {
      // The outcome can be dropped here because the check logs it itself, and a failure does not
      // stop later checks.
      check_for_update(app, settings);
    } while (app.clock().sleep_for(kUpdateCheckPause, stop));
  });
}

// UpdateElsewhere goes out on the error side like Failed, so its text reaches the caller, though
// nothing went wrong.
std::expected<Json, std::string> update_outcome_answer(const UpdateOutcome& outcome) {
  if (const auto* installed = std::get_if<update::Installed>(&outcome)) return Json(installed->version);
  if (const auto* failed = std::get_if<update::Failed>(&outcome)) return std::unexpected(failed->text);
  if (const auto* elsewhere = std::get_if<update::UpdateElsewhere>(&outcome))
    return std::unexpected(elsewhere->text);
  return Json(nullptr);
}

Json update_checked_payload(const UpdateOutcome& outcome) {
  if (const auto* elsewhere = std::get_if<update::UpdateElsewhere>(&outcome)) return Json(elsewhere->text);
  // Failed and UpToDate both give false here; the failure text is left to the log.
  return Json(std::holds_alternative<update::Installed>(outcome));
}

}  // namespace porvik

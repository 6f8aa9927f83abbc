#pragma once

#include <chrono>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "common/guarded.h"
#include "common/json.h"
#include "updates/install_release.h"
#include "updates/updater.h"

namespace porvik {

class AppHandle;

inline constexpr std::string_view kUpdateReadyEvent = "update-ready";
inline constexpr std::chrono::seconds kFirstUpdateCheckDelay{10};
// Measured from the end of one check to the start of the next.
inline constexpr std::chrono::seconds kUpdateCheckPause{21600};

namespace update {
struct UpToDate {};
struct Installed {
  std::string version;
};
struct Failed {
  std::string text;
};
// A newer version exists, but this copy of the program is not one that may replace itself: nothing
// was downloaded; `text` names the version and says how to update instead.
struct UpdateElsewhere {
  std::string version;
  std::string text;
};
}  // namespace update

using UpdateOutcome =
    std::variant<update::UpToDate, update::Installed, update::Failed, update::UpdateElsewhere>;

// The texts of update::UpdateElsewhere; {} is the newer version.
inline constexpr std::string_view kUpdateWithPackageManagerText =
    "Version {} is available. Update Velmora Porvik with your system's package manager.";
inline constexpr std::string_view kUpdateByDownloadText =
    "Version {} is available. Download it from the Velmora website to update.";

// What a check works with: the updater's configuration and the program a release replaces.
struct UpdateSettings {
  UpdaterConfig config;
  platform::InstallTarget target;
  // The version the last installation put in place while this process runs on. Later checks compare
  // with it, so a release waiting for a restart is not downloaded and installed again.
  std::shared_ptr<Guarded<std::optional<std::string>>> installed_version =
      std::make_shared<Guarded<std::optional<std::string>>>();
};

// The built-in configuration and the running program; one for the whole process.
const UpdateSettings& program_update_settings();

// One whole check: the manifest, and if it offers a newer version that this copy may install itself,
// download (into a private temporary folder, removed afterwards), signature check and installation.
// Sends `update-ready` when an installation returns. Nothing is shared between two checks but the
// installed version, so they may overlap.
UpdateOutcome check_for_update(AppHandle& app);
UpdateOutcome check_for_update(AppHandle& app, const UpdateSettings& settings);

// The periodic check: 10 s after start-up, then 6 h after each check ends, for as long as the
// process runs. Outcomes are not shown to anyone.
void spawn_update_task(AppHandle& app);
void spawn_update_task(AppHandle& app, UpdateSettings settings);

// The command's answer: null when up to date, the version when installed, else the failure text or
// the text that says how to update instead.
[[nodiscard]] std::expected<Json, std::string> update_outcome_answer(const UpdateOutcome& outcome);

// What the menu's check tells the page with `update-checked`: true for Installed, the text for
// UpdateElsewhere, false otherwise.
Json update_checked_payload(const UpdateOutcome& outcome);

}  // namespace porvik

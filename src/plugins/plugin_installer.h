#pragma once

#include <expected>
#include <filesystem>
#include <string>

#include "platform/process.h"

namespace porvik {

// Starts a downloaded plug-in installer silently and waits for it: through PowerShell with elevation
// on Windows, directly as the user (a per-user install) on Linux. The error says why it could not be
// started or waited for.
[[nodiscard]] std::expected<platform::ProcessOutcome, std::string> start_plugin_installer(
    const std::filesystem::path& installer);

}  // namespace porvik

#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace porvik {

inline constexpr std::string_view kInstallerNotAllowed = "Windows didn't allow the installer to run.";

// What an installer's exit code and standard error mean to the user: success for 0, else the first
// non-empty error line (or the code) in a sentence.
[[nodiscard]] std::expected<void, std::string> installer_outcome(int exit_code,
                                                                 std::string_view standard_error);

// Runs a downloaded installer silently and waits for it.
[[nodiscard]] std::expected<void, std::string> run_installer(const std::filesystem::path& installer);

}  // namespace porvik

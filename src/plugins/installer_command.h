#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

// How a plug-in installer is started. Pure text, built the same on every platform so it is tested here.
namespace porvik {

// Inno Setup's switches for a silent install without message boxes or a restart.
const std::vector<std::string>& silent_install_switches();

// `text` inside a PowerShell single-quoted string: every quote character PowerShell accepts as a single
// quote (the apostrophe and U+2018 to U+201B) is doubled.
std::string powershell_single_quoted(std::string_view text);

// The six arguments of powershell that run the installer elevated, wait for it and end with its code.
std::vector<std::string> powershell_install_arguments(std::string_view installer_path);

}  // namespace porvik

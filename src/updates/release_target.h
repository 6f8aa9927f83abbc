#pragma once

#include <string_view>

#include "platform/build_platform.h"

// This build as release manifests name it: "windows-x86_64-nsis", "linux-x86_64-zip". The platform
// layer names the system the service's way ("x64"); manifests use the toolchain names.
namespace porvik::release_target {

constexpr std::string_view os_name() {
  if (platform::kOsWord == "windows") return "windows";
  if (platform::kOsWord == "linux") return "linux";
  if (platform::kOsWord == "macos") return "darwin";
  return {};
}

constexpr std::string_view arch() {
  if (platform::kCpuWord == "x64") return "x86_64";
  if (platform::kCpuWord == "arm64") return "aarch64";
  if (platform::kCpuWord == "x86") return "i686";
  return {};
}

}  // namespace porvik::release_target

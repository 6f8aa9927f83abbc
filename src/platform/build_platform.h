#pragma once

#include <string_view>

// What this build runs on, as the service names it: the operating system and the processor,
// joined by "-" ("windows-x64").
namespace porvik::platform {

#if defined(_WIN32)
inline constexpr std::string_view kOsWord = "windows";
#elif defined(__APPLE__)
inline constexpr std::string_view kOsWord = "macos";
#else
inline constexpr std::string_view kOsWord = "linux";
#endif

#if defined(_M_ARM64) || defined(__aarch64__)
inline constexpr std::string_view kCpuWord = "arm64";
#elif defined(_M_X64) || defined(__x86_64__)
inline constexpr std::string_view kCpuWord = "x64";
#else
inline constexpr std::string_view kCpuWord = "x86";
#endif

// Whether a backslash separates the names in a path, as the slash does.
#if defined(_WIN32)
inline constexpr bool kBackslashSeparates = true;
#else
inline constexpr bool kBackslashSeparates = false;
#endif

// Whether a large receive buffer suits streamed downloads. Not on Windows: there an https download
// through Schannel (libcurl 7.88, under Wine) failed with "Can't reach Velmora" with a 256 KiB buffer
// and works with the default, and no gain was measured there to weigh against that.
#if defined(_WIN32)
inline constexpr bool kLargeReceiveBuffers = false;
#else
inline constexpr bool kLargeReceiveBuffers = true;
#endif

}  // namespace porvik::platform

#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "updates/release_manifest.h"
#include "updates/semver.h"

// The updater: reads the release manifest, decides whether it is newer, downloads the installer and
// checks its minisign signature. Installing is the platform layer's (platform/installer.h).
namespace porvik {

// Limits on what the service may send: a manifest larger than this is refused, and so is a release.
inline constexpr std::size_t kMaxReleaseManifestBytes = std::size_t{1} << 20;
inline constexpr std::uint64_t kMaxReleaseBytes = std::uint64_t{1} << 30;
// A legacy signature ("Ed") covers the file's bytes themselves, so checking it needs the whole file
// in memory; only a release up to this size may carry one.
inline constexpr std::uint64_t kMaxLegacySignedBytes = std::uint64_t{64} << 20;

struct UpdaterConfig {
  std::vector<std::string> endpoints;  // manifest addresses, tried in order
  std::string public_key;              // Base64 of a minisign public-key file
  std::string current_version;
  std::string os;              // "windows", "linux"; empty when the build's system is not supported
  std::string arch;            // "x86_64"; empty when unsupported
  std::string installer_kind;  // "nsis", "zip"; empty when the build records none
  std::string ca_file;         // extra trusted authority (development builds); empty: the system's store
  std::uint64_t max_release_bytes = kMaxReleaseBytes;  // a larger release download is stopped
};

// The configuration this program was built with: one endpoint, the build's key, this version.
UpdaterConfig compiled_updater_config();

struct Updater {
  UpdaterConfig config;
  SemVer current;
};

// A newer release: the manifest and the installer chosen for this platform.
struct Release {
  ReleaseManifest manifest;
  std::string version;  // the manifest's version written out again, without "v"
  std::string download_url;
  std::string signature;  // Base64 of the minisign signature file
};

// Fails without an endpoint, with an endpoint that is not https, on an unsupported system or
// architecture, or when the running version is not a semantic version.
[[nodiscard]] std::expected<Updater, std::string> updater_from_config(UpdaterConfig config);

// Nothing newer (nullopt), a newer release, or why no valid release could be read.
[[nodiscard]] std::expected<std::optional<Release>, std::string> fetch_release(const Updater& updater);

// The installer, streamed into `file` (created new; nothing is read into memory). A minute without
// data, or more than kMaxReleaseBytes, fails it.
[[nodiscard]] std::expected<void, std::string> download_release(const Updater& updater,
                                                                const Release& release,
                                                                const std::filesystem::path& file);

// Succeeds only when the installer carries a valid signature by the configured key, made for a
// release: its trusted comment names exactly one version, the release's, newer than the running one,
// and no plug-in's claim. The file is read as it is on the disk.
[[nodiscard]] std::expected<void, std::string> verify_release(const Updater& updater, const Release& release,
                                                              std::string_view bytes);
[[nodiscard]] std::expected<void, std::string> verify_release_file(const Updater& updater,
                                                                   const Release& release,
                                                                   const std::filesystem::path& file);

// Details, exposed for tests.
std::string updater_user_agent();
std::string endpoint_address(const Updater& updater, std::string_view configured);
std::vector<std::string> platform_keys(const Updater& updater);

}  // namespace porvik

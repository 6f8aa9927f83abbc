#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "common/async_lock.h"

namespace porvik {

class AppHandle;
class LibraryDb;

// What a plug-in installer is checked against, fixed by the build and handed in by the composition root.
struct PluginTrust {
  std::string release_key;           // Base64 of the minisign public-key file releases are signed with
  std::string publisher_key_sha256;  // the Authenticode publisher's key (accepts_authenticode); empty: none
  std::string ca_file;         // the authority downloads trust instead of the system's; empty: the system's
  bool loopback_http = false;  // plain http links to this computer allowed (development builds)
};

// Plug-ins' state record: held by an installation for its whole duration, with the trust it checks
// against. A record nobody set up trusts no key, so every installer is refused.
struct Installer {
  AsyncLock lock;
  PluginTrust trust;
};

inline constexpr std::string_view kAnotherPluginInstalling =
    "Another plugin is installing. Wait for it to finish.";
inline constexpr std::string_view kNoInstallerLink = "No installer link came back.";
inline constexpr std::string_view kDownloadStoppedEarly = "The download stopped early. Try again.";
inline constexpr std::string_view kInstallerNotSigned = "The installer isn't signed by Velmora.";
inline constexpr std::string_view kInstallerTooLarge = "The installer is too large to be one of ours.";
inline constexpr std::string_view kInstallerLinkNotHttps =
    "The installer link isn't a secure (https) address.";
// {} is the status and its reason phrase, or the transfer's own description.
inline constexpr std::string_view kSignatureNotDownloaded =
    "The installer's signature couldn't be downloaded ({}).";
inline constexpr std::string_view kSignatureTooLarge =
    "The installer's signature is too large to be one of ours.";
inline constexpr std::string_view kInstallerNotByPublisher =
    "The installer isn't signed by Velmora's publisher.";
// The plug-in's title, the installed version, the version on offer.
inline constexpr std::string_view kInstallerIsOlder = "{} {} is installed, newer than the {} on offer.";

// No plug-in installer is larger; a longer download is stopped.
inline constexpr std::uint64_t kMaxInstallerBytes = std::uint64_t{2} << 30;

// Tests try an endless installer against a smaller limit; it applies while the guard lives.
class InstallerSizeLimitOverride {
 public:
  explicit InstallerSizeLimitOverride(std::uint64_t limit);
  ~InstallerSizeLimitOverride();
  InstallerSizeLimitOverride(const InstallerSizeLimitOverride&) = delete;
  InstallerSizeLimitOverride& operator=(const InstallerSizeLimitOverride&) = delete;

 private:
  std::uint64_t previous_;
};

// Downloads the plug-in's installer for this platform (over https, and never one older than the
// installed version) into a private folder, checks that its minisign signature was made for this
// plug-in, version and platform (and, where the build names a publisher, its Authenticode signature
// too), runs exactly the bytes checked silently, confirms the uninstall entry and records the version.
// One installation at a time; the folder and every temporary file in it are deleted whatever happens.
[[nodiscard]] std::expected<void, std::string> install_plugin(Installer& installer, LibraryDb& db,
                                                              AppHandle& app, const std::string& product_id,
                                                              const std::string& slug,
                                                              const std::string& title);

// Whether `slug` can name a file: no separators, no "." or "..", no drive prefix, no control characters.
bool is_plain_slug(std::string_view slug);

// Whether an installer may be fetched from `url`: https only, or plain http to this computer where
// `loopback_http` allows it (development builds, whose stand-in serves installers over http).
bool is_allowed_installer_link(std::string_view url, bool loopback_http);

}  // namespace porvik

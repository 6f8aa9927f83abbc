#include "plugins/install_plugin.h"

#include <fmt/format.h>

#include <atomic>
#include <filesystem>
#include <optional>
#include <vector>

#include "api/api_client.h"
#include "api/session.h"
#include "base/app_handle.h"
#include "common/log.h"
#include "crypto/blake2b.h"
#include "net/http_client.h"
#include "net/reason_phrase.h"
#include "net/url_origin.h"
#include "platform/authenticode.h"
#include "platform/build_platform.h"
#include "platform/files.h"
#include "platform/private_files.h"
#include "platform/process.h"
#include "plugins/installer_run.h"
#include "plugins/installer_signature.h"
#include "plugins/inventory.h"
#include "plugins/plugin_version.h"
#include "store/database.h"

namespace porvik {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kSignInFirst = "Sign in first.";
constexpr std::string_view kSignatureSuffix = ".minisig";
constexpr std::size_t kMaxSignatureBytes = 64 * 1024;
constexpr std::string_view kInstallFolderPrefix = "velmora-install-";

std::atomic<std::uint64_t> g_max_installer_bytes{kMaxInstallerBytes};

void send_progress(AppHandle& app, const std::string& slug, std::string_view phase, double fraction) {
  Json payload = Json::object();
  payload["slug"] = slug;
  payload["phase"] = phase;
  payload["fraction"] = fraction;
  app.emit("plugin-progress", payload);
}

struct Link {
  std::string url;
  std::string version;
};

std::optional<Link> installer_link(const Json& reply) {
  if (!reply.is_object()) return std::nullopt;
  const auto urls = reply.find("urls");
  if (urls == reply.end() || !urls->is_array() || urls->empty()) return std::nullopt;
  const Json& first = urls->front();
  if (!first.is_string() || first.get_ref<const std::string&>().empty()) return std::nullopt;
  const auto version = reply.find("version");
  return Link{first.get<std::string>(),
              version != reply.end() && version->is_string() ? version->get<std::string>() : std::string()};
}

// A request for a download link: no credentials of the service, no overall time limit. A transfer that
// stalls for a minute fails as unreachable, as library downloads do, rather than holding the one
// installation slot until the program ends. An https link stays https through its redirects; the
// build's update authority is trusted as the updater trusts it (development builds: the stand-in's).
net::HttpRequest plain_get(std::string url, const PluginTrust& trust) {
  net::HttpRequest request;
  const auto origin = net::url_origin(url);
  request.https_only = !origin || origin->scheme == "https";
  request.ca_file = trust.ca_file;
  request.url = std::move(url);
  request.stall_limit = net::StallLimit{};
  return request;
}

// The version of `slug` the inventory knows, as the plug-in list shows it: the registry's entry, or the
// index's row when the registry cannot be read at all.
std::optional<std::string> installed_version(LibraryDb& db, const std::string& slug) {
  if (const auto found = scan_installed_plugins()) {
    const auto entry = std::ranges::find(*found, slug, &InstalledPlugin::slug);
    if (entry == found->end()) return std::nullopt;
    return entry->version;
  }
  for (auto& [recorded_slug, version] : db.installed_plugin_versions()) {
    if (recorded_slug == slug) return version;
  }
  return std::nullopt;
}

// Streams the installer into `partial`, a file created new, reporting thinned progress.
[[nodiscard]] std::expected<void, std::string> download(AppHandle& app, const PluginTrust& trust,
                                                        const std::string& slug, const std::string& url,
                                                        const fs::path& partial) {
  std::optional<platform::OwnedFile> file;
  std::string failure;
  std::uint64_t total = 0, downloaded = 0;
  double last_fraction = 0;
  const std::uint64_t max_bytes = g_max_installer_bytes.load();

  net::HttpRequest request = plain_get(url, trust);
  request.on_head = [&](const net::HttpHead& head) {
    if (head.status < 200 || head.status > 299) {
      failure = fmt::format("The download was refused ({}).", net::status_text(head.status));
      return false;
    }
    total = head.content_length().value_or(0);
    if (total > max_bytes) {
      failure = kInstallerTooLarge;
      return false;
    }
    auto created = platform::OwnedFile::create_new(partial);
    if (!created) {
      failure = created.error();
      return false;
    }
    file = std::move(*created);
    send_progress(app, slug, "downloading", 0);
    return true;
  };
  request.sink = [&](std::string_view chunk) {
    if (chunk.size() > max_bytes - downloaded) {
      failure = kInstallerTooLarge;
      return false;
    }
    if (auto written = file->write(chunk); !written) {
      failure = written.error();
      return false;
    }
    downloaded += chunk.size();
    const double fraction = total ? static_cast<double>(downloaded) / static_cast<double>(total) : 0.0;
    if (fraction - last_fraction >= 0.01) {
      last_fraction = fraction;
      send_progress(app, slug, "downloading", fraction);
    }
    return true;
  };

  auto response = net::http_send(request);
  const bool created = file.has_value();
  std::string close_failure;
  if (file) {
    if (auto closed = file->close(); !closed) close_failure = closed.error();
  }
  if (!failure.empty()) return std::unexpected(failure);
  // A server that closes the connection before the declared length is a download cut short, not a
  // network failure.
  const bool cut_short = created && total != 0 && downloaded < total;
  if (!response && !(cut_short && response.error().kind == net::HttpFailure::Other)) {
    return std::unexpected(response.error().text());
  }
  if (!created) {  // an empty reply never reached the head callback's file step
    return std::unexpected(std::string("The download was refused (no reply)."));
  }
  if (!close_failure.empty()) return std::unexpected(close_failure);
  if (total != 0 && downloaded != total) return std::unexpected(std::string(kDownloadStoppedEarly));
  return {};
}

// The digest of the file as it is now, read through the handle that keeps it so until it has run.
[[nodiscard]] std::expected<std::string, std::string> digest_of(platform::OwnedFile& held) {
  crypto::Blake2b512 hasher;
  std::vector<char> buffer(std::size_t{1} << 16);
  while (true) {
    auto n = held.read(buffer);
    if (!n) return std::unexpected(n.error());
    if (*n == 0) break;
    hasher.update(std::string_view(buffer.data(), *n));
  }
  return hasher.digest();
}

// Every installer must carry its minisign signature, which names this plug-in, version and platform:
// when it cannot be had (refused, cut off, too large) nothing runs. An Authenticode signature names none
// of those, so it never stands in for it; where the build names a publisher, it is one more check that
// must pass as well (on Windows, where the system checks those).
[[nodiscard]] std::expected<void, std::string> check_signature(const PluginTrust& trust,
                                                               const std::string& url,
                                                               std::string_view digest,
                                                               const InstallerClaim& claim,
                                                               const fs::path& installer) {
  net::HttpRequest request = plain_get(url + std::string(kSignatureSuffix), trust);
  request.max_body = kMaxSignatureBytes;
  auto response = net::http_send(request);
  if (!response) {
    const auto& error = response.error();
    if (error.kind == net::HttpFailure::Other && error.detail == net::kReplyTooLargeText) {
      return std::unexpected(std::string(kSignatureTooLarge));
    }
    if (error.kind == net::HttpFailure::Unreachable) return std::unexpected(error.text());
    return std::unexpected(fmt::format(fmt::runtime(kSignatureNotDownloaded), error.detail));
  }
  if (response->status() < 200 || response->status() > 299) {
    return std::unexpected(
        fmt::format(fmt::runtime(kSignatureNotDownloaded), net::status_text(response->status())));
  }
  if (!verify_installer_signature(response->body, digest, claim, trust.release_key)) {
    return std::unexpected(std::string(kInstallerNotSigned));
  }
  if (!accepts_authenticode(platform::authenticode_signer(installer), trust.publisher_key_sha256)) {
    return std::unexpected(std::string(kInstallerNotByPublisher));
  }
  return {};
}

}  // namespace

InstallerSizeLimitOverride::InstallerSizeLimitOverride(std::uint64_t limit)
    : previous_(g_max_installer_bytes.exchange(limit)) {}

InstallerSizeLimitOverride::~InstallerSizeLimitOverride() {
  g_max_installer_bytes.store(previous_);
}

bool is_allowed_installer_link(std::string_view url, bool loopback_http) {
  const auto origin = net::url_origin(url);
  if (!origin) return false;
  return origin->scheme == "https" || (loopback_http && net::is_loopback_host(origin->host));
}

bool is_plain_slug(std::string_view slug) {
  if (slug == "." || slug == "..") return false;
  for (const char c : slug) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F || c == '/' || c == '\\' || c == ':') return false;
  }
  return true;
}

std::expected<void, std::string> install_plugin(Installer& installer, LibraryDb& db, AppHandle& app,
                                                const std::string& product_id, const std::string& slug,
                                                const std::string& title) {
  auto held = installer.lock.try_lock();
  if (!held) return std::unexpected(std::string(kAnotherPluginInstalling));
  if (!is_plain_slug(slug)) {
    return std::unexpected(fmt::format("The plug-in name \"{}\" can't be used as a file name.", slug));
  }

  const auto session = load_session();
  if (!session) return std::unexpected(std::string(kSignInFirst));

  Json body = Json::object();
  body["platform"] = platform::kOsWord;
  body["productId"] = product_id;
  auto reply = api_request(session->token, "/download", body);
  if (!reply) return std::unexpected(reply.error().text());
  const auto link = installer_link(*reply);
  if (!link) return std::unexpected(std::string(kNoInstallerLink));
  if (!is_allowed_installer_link(link->url, installer.trust.loopback_http)) {
    return std::unexpected(std::string(kInstallerLinkNotHttps));
  }
  // An older installer would take back what the user has: the signature vouches for the version the
  // service announced, so that is the one compared, before anything is downloaded.
  if (const auto installed = installed_version(db, slug);
      installed && is_newer_plugin_version(*installed, link->version)) {
    return std::unexpected(fmt::format(fmt::runtime(kInstallerIsOlder), title, *installed, link->version));
  }

  log::info("plug-in install: {} {} from {}", slug, link->version, net::loggable_url(link->url));
  const InstallerClaim claim{slug, link->version, std::string(platform::kOsWord)};
  auto fetch_and_run = [&]() -> std::expected<void, std::string> {
    // A folder of this installation's own: no one else can plant or swap a file in it, and removing
    // it is the clean-up, whatever happens.
    auto folder = platform::PrivateFolder::create(platform::temp_folder(), kInstallFolderPrefix);
    if (!folder) return std::unexpected(folder.error());
    const std::string stem = fmt::format("velmora-{}-{}", slug, platform::process_id());
    const fs::path installer_path = folder->path() / (stem + ".exe");
    const fs::path partial_path = folder->path() / (stem + ".part");

    if (auto downloaded = download(app, installer.trust, slug, link->url, partial_path); !downloaded)
      return downloaded;
    std::error_code ec;
    fs::rename(partial_path, installer_path, ec);
    if (ec) return std::unexpected(os_error_text(ec));
    // The bytes checked are the bytes that run: the file is held from before its digest is taken
    // until the installer has ended.
    auto installer_file = platform::OwnedFile::open_held(installer_path);
    if (!installer_file) return std::unexpected(installer_file.error());
    auto digest = digest_of(*installer_file);
    if (!digest) return std::unexpected(digest.error());
    if (auto signed_ok = check_signature(installer.trust, link->url, *digest, claim, installer_path);
        !signed_ok) {
      return signed_ok;
    }
    send_progress(app, slug, "installing", 1);
    return run_installer(installer_path);
  };
  if (const auto outcome = fetch_and_run(); !outcome) return outcome;

  const auto found = scan_installed_plugins().value_or(std::vector<InstalledPlugin>{});
  const auto entry = std::ranges::find(found, slug, &InstalledPlugin::slug);
  if (entry == found.end()) {
    return std::unexpected(fmt::format("The installer finished, but {} isn't in the plug-in folder.", title));
  }
  db.record_plugin(slug, entry->version.empty() ? link->version : entry->version);
  log::info("plug-in install: {} {} installed", slug,
            entry->version.empty() ? link->version : entry->version);
  send_progress(app, slug, "done", 1);
  return {};
}

}  // namespace porvik

/*
 * Finds out whether an endpoint offers a newer release for this system and downloads it to a file.
 * A configuration must first pass updater_from_config, which yields the Updater that the other
 * functions take. fetch_release then asks the endpoints in order and picks the address and
 * signature for this platform, and download_release streams the installer to disk. The signature
 * is only carried along here, so the file must still be verified before use.
 */
#include "updates/updater.h"

#include <fmt/format.h>

#include "common/identity.h"
#include "net/http_client.h"
#include "net/reason_phrase.h"
#include "net/url_origin.h"
#include "platform/private_files.h"
#include "updates/release_target.h"
#include "updates/update_config.h"

namespace porvik {

namespace {

constexpr std::string_view kNoEndpointText = "no update endpoint is configured";
constexpr std::string_view kUnsupportedText = "this system or architecture is not supported by the updater";
constexpr std::string_view kNoValidReleaseText = "Could not fetch a valid release JSON from the remote";
constexpr std::string_view kReleaseTooLargeText = "the release download is larger than any release may be";

bool is_https(std::string_view url) {
  constexpr std::string_view kScheme = "https://";
  if (url.size() < kScheme.size()) return false;
  for (std::size_t i = 0; i < kScheme.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(url[i])) != kScheme[i]) return false;
  }
  return true;
}

// The search goes on behind the inserted text, so a value that contains `from` cannot loop for
// ever. `from` must not be empty.
void replace_all(std::string& text, std::string_view from, std::string_view to) {
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

net::HttpRequest updater_request(const Updater& updater, std::string url, std::string_view accept) {
  net::HttpRequest request;
  request.url = std::move(url);
  request.user_agent = updater_user_agent();
  request.headers.push_back({"Accept", std::string(accept)});
  // The callers check the first address themselves; this flag puts the same demand on the request
  // itself.
  request.https_only = true;
  request.ca_file = updater.config.ca_file;
  // No time limit, but a minute without data fails the request, as with every download.
  request.stall_limit = net::StallLimit{};
  return request;
}

}  // namespace

UpdaterConfig compiled_updater_config() {
  UpdaterConfig config;
  config.endpoints = {std::string(build::kUpdateEndpoint)};
  config.public_key = std::string(build::kUpdatePublicKey);
  config.current_version = std::string(kVersion);
  config.os = std::string(release_target::os_name());
  config.arch = std::string(release_target::arch());
  config.installer_kind = std::string(build::kInstallerKind);
  config.ca_file = std::string(build::kUpdateCaFile);
  return config;
}

std::string updater_user_agent() {
  return fmt::format("VelmoraPorvik-Updater/{}", kVersion);
}

// Every endpoint must be https, even one that would be asked only after others fail. The version
// is parsed here once, so later comparisons cannot fail on it.
std::expected<Updater, std::string> updater_from_config(UpdaterConfig config) {
  if (config.endpoints.empty()) return std::unexpected(std::string(kNoEndpointText));
  for (const auto& endpoint : config.endpoints) {
    if (!is_https(endpoint))
      return std::unexpected(fmt::format("the update endpoint `{}` is not https", endpoint));
  }
  // release_target gives an empty name for a system or processor it does not know, and no platform
  // key could be built from that.
  if (config.os.empty() || config.arch.empty()) return std::unexpected(std::string(kUnsupportedText));
  auto current = parse_release_version(config.current_version);
  if (!current) return std::unexpected(current.error());
  return Updater{std::move(config), std::move(*current)};
}

// Fills in the placeholders: an address ending in "/{{target}}/{{arch}}" ends in "/linux/x86_64"
// on such a build. Values are inserted as they are, without URL encoding.
std::string endpoint_address(const Updater& updater, std::string_view configured) {
  const std::string kind = updater.config.installer_kind.empty() ? "unknown" : updater.config.installer_kind;
  const std::pair<std::string_view, std::string_view> variables[] = {
      {"current_version", updater.config.current_version},
      {"target", updater.config.os},
      {"arch", updater.config.arch},
      {"bundle_type", kind},
  };
  std::string address(configured);
  for (const auto& [name, value] : variables) {
    // Placeholders are also found with their braces percent-encoded, with upper-case hex digits
    // only.
    replace_all(address, fmt::format("%7B%7B{}%7D%7D", name), value);
    // In a format string a doubled brace stands for one, so for "arch" this searches for
    // "{{arch}}".
    replace_all(address, fmt::format("{{{{{}}}}}", name), value);
  }
  return address;
}

// The most specific key comes first, because the lookup takes the first match: "linux-x86_64-zip"
// before "linux-x86_64". Without an installer kind just the general key remains.
std::vector<std::string> platform_keys(const Updater& updater) {
  const std::string base = updater.config.os + "-" + updater.config.arch;
  if (updater.config.installer_kind.empty()) return {base};
  return {base + "-" + updater.config.installer_kind, base};
}

// An empty optional means there is nothing to install; an error means no usable answer was found.
// The first endpoint whose manifest decodes decides, even if a later one would offer a newer
// version.
std::expected<std::optional<Release>, std::string> fetch_release(const Updater& updater) {
  std::optional<std::string> last_failure;
  std::optional<ReleaseManifest> manifest;
  for (const auto& endpoint : updater.config.endpoints) {
    auto request = updater_request(updater, endpoint_address(updater, endpoint), "application/json");
    request.max_body = kMaxReleaseManifestBytes;
    auto response = net::http_send(request);
    if (!response) {
      last_failure = response.error().text();
      continue;
    }
    const auto status = response->status();
    // "No content" is a full answer, namely no update, so the remaining endpoints are not asked.
    if (status == 204) return std::nullopt;
    // Other statuses move on without a text of their own. If all endpoints answer 404 the general
    // message is returned; if one of them failed to connect or sent a bad manifest, the last such
    // text is.
    if (status < 200 || status > 299) continue;
    auto decoded = decode_release_manifest(response->body);
    if (!decoded) {
      last_failure = decoded.error();
      continue;
    }
    manifest = std::move(*decoded);
    break;
  }
  if (!manifest) return std::unexpected(last_failure.value_or(std::string(kNoValidReleaseText)));

  // Only a strictly newer version is installed; a manifest that lacks this platform is then no failure.
  if (!is_newer(manifest->version, updater.current)) return std::nullopt;

  Release release;
  release.version = manifest->version.to_string();
  if (manifest->platforms) {
    const auto keys = platform_keys(updater);
    // Points into the manifest's map, so the strings are copied out before the manifest is moved
    // into the release below.
    const PlatformEntry* entry = nullptr;
    for (const auto& key : keys) {
      if (auto it = manifest->platforms->find(key); it != manifest->platforms->end()) {
        entry = &it->second;
        break;
      }
    }
    // Reached only for a newer release, so this platform's users learn that an update exists but
    // not for them.
    if (!entry) {
      return std::unexpected(fmt::format("the release has none of the platforms {}", fmt::join(keys, ", ")));
    }
    release.download_url = entry->url;
    release.signature = entry->signature;
  } else {
    release.download_url = manifest->dynamic.url;
    release.signature = manifest->dynamic.signature;
  }
  release.manifest = std::move(*manifest);
  return release;
}

// Streams the installer into `file`, which is created here and must not exist yet. The callbacks
// share `out`, `failure` and `written` by reference, and `file` is removed again if the transfer
// fails.
std::expected<void, std::string> download_release(const Updater& updater, const Release& release,
                                                  const std::filesystem::path& file) {
  if (!is_https(release.download_url)) {
    // Named as a log may keep it: a signed link's query stays out of every text.
    return std::unexpected(
        fmt::format("the download address `{}` is not https", net::loggable_url(release.download_url)));
  }
  std::optional<platform::OwnedFile> out;
  // Set by the callbacks when they stop the transfer. It is reported before the client's own error
  // because it holds the actual reason.
  std::string failure;
  std::uint64_t written = 0;
  auto request = updater_request(updater, release.download_url, "application/octet-stream");
  // The head is judged before a file is created, so an error page is never written to disk as a
  // release.
  request.on_head = [&](const net::HttpHead& head) {
    if (head.status < 200 || head.status > 299) {
      failure = fmt::format("Download request failed with status: {}", net::status_text(head.status));
      return false;
    }
    // A missing length counts as 0 and passes here; the sink then enforces the limit on the bytes
    // that really arrive.
    if (head.content_length().value_or(0) > updater.config.max_release_bytes) {
      failure = kReleaseTooLargeText;
      return false;
    }
    auto created = platform::OwnedFile::create_new(file);
    if (!created) {
      failure = created.error();
      return false;
    }
    out = std::move(*created);
    return true;
  };
  request.sink = [&](std::string_view chunk) {
    // Written as a subtraction so the sum cannot overflow, and `written` never exceeds the limit,
    // so the difference cannot wrap. With a limit of 100 and 90 written, a chunk of 10 is taken
    // and one of 11 is refused.
    if (chunk.size() > updater.config.max_release_bytes - written) {
      failure = kReleaseTooLargeText;
      return false;
    }
    if (auto done = out->write(chunk); !done) {
      failure = done.error();
      return false;
    }
    written += chunk.size();
    return true;
  };
  auto response = net::http_send(request);
  std::string close_failure;
  if (out) {
    // The result counts, since a write error may show up only on closing. Closing also comes
    // before the removal below, as Windows may refuse to delete an open file.
    if (auto closed = out->close(); !closed) close_failure = closed.error();
  }
  // A failed removal is ignored so that the caller gets the reason for the failed download.
  auto fail = [&](std::string text) -> std::expected<void, std::string> {
    std::error_code ignored;
    std::filesystem::remove(file, ignored);
    return std::unexpected(std::move(text));
  };
  if (!failure.empty()) return fail(failure);
  if (!response) return fail(response.error().text());
  if (!out)
    return fail(fmt::format("Download request failed with status: {}", net::status_text(response->status())));
  // Checked last: a failed close matters only when the transfer itself went well, and it then
  // makes the download a failure because the file may be incomplete.
  if (!close_failure.empty()) return fail(close_failure);
  return {};
}

}  // namespace porvik

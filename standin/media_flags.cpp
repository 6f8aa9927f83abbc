/*
 * Collects the media host's command-line flags and turns them into server options in two steps.
 * The first step only stores values as they arrive, in whatever order; the second checks which
 * belong together, reads the named files and builds the release shelf. Errors in values are
 * therefore reported by the second step, which has to run before the server is built from the
 * options.
 */
#include "standin/media_flags.h"

#include <charconv>
#include <fstream>
#include <sstream>

#include "standin/server.h"

namespace porvik::standin {

namespace {

[[nodiscard]] std::expected<std::string, std::string> read_whole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::unexpected("cannot read " + path);
  // Only a failed open is an error here; an empty file comes back as an empty string.
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

bool MediaFlags::take(std::string_view flag, std::string_view value) {
  if (flag == "--tls-cert") {
    tls_cert = value;
  } else if (flag == "--tls-key") {
    tls_key = value;
  } else if (flag == "--tls-port") {
    // The result can only say whether the flag was known, so a bad number is stored as -1 for
    // apply() to report. "8443x" parses as 8443 but stops before the end, so it becomes -1 too.
    const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), tls_port);
    if (ec != std::errc() || end != value.data() + value.size() || tls_port < 0 || tls_port > 65535)
      tls_port = -1;
  } else if (flag == "--release-archive") {
    release_archive = value;
  } else if (flag == "--release-key") {
    release_key = value;
  } else if (flag == "--release-version") {
    release_version = value;
  } else if (flag == "--release-scenario") {
    release_scenario = value;
  } else {
    return false;
  }
  return true;
}

std::expected<void, std::string> MediaFlags::apply(Options& options) const {
  if (tls_port < 0) return std::unexpected(std::string("bad --tls-port"));
  // The two sides differ exactly when one of the pair was given without the other.
  if (tls_cert.empty() != tls_key.empty())
    return std::unexpected(std::string("--tls-cert and --tls-key go together"));
  if (!tls_cert.empty()) options.tls = Options::Tls{tls_cert, tls_key, tls_port};

  if (release_archive.empty() != release_key.empty()) {
    return std::unexpected(std::string("--release-archive and --release-key go together"));
  }
  // With no release asked for, options.releases stays as it was and the call succeeds.
  if (release_archive.empty()) return {};
  const auto scenario = release_scenario_named(release_scenario);
  if (!scenario) return std::unexpected("unknown release scenario " + release_scenario);
  auto archive = read_whole(release_archive);
  if (!archive) return std::unexpected(archive.error());
  auto key = read_whole(release_key);
  if (!key) return std::unexpected(key.error());
  auto shelf = ReleaseShelf::create({.archive = std::move(*archive),
                                     .secret_key_text = std::move(*key),
                                     .version = release_version,
                                     .scenario = *scenario});
  if (!shelf) return std::unexpected(release_key + ": " + shelf.error());
  options.releases = std::move(*shelf);
  return {};
}

}  // namespace porvik::standin

#pragma once

// porvik-standin's flags for the media host: https and the release on offer (main.cpp).

#include <expected>
#include <string>
#include <string_view>

namespace porvik::standin {

struct Options;

inline constexpr std::string_view kMediaUsage =
    "Media host (release manifest /porvik/latest.json and archives, over https):\n"
    "  --tls-cert FILE --tls-key FILE [--tls-port N]   also serve every route over https; the\n"
    "      https base address is the second line on standard output\n"
    "  --release-archive FILE --release-key FILE [--release-version V] [--release-scenario NAME]\n"
    "      offer FILE as release V (0.3.0), signed with the minisign secret key FILE (made with\n"
    "      minisign -G -W). Scenarios: newer, newer-dynamic, legacy, current, no-content,\n"
    "      server-error, wrong-key, other-version, bad-signature, other-platform, bad-date;\n"
    "      POST /_standin/releases {\"scenario\": NAME} switches; GET /_standin/releases counts the\n"
    "      manifest requests and downloads. Without a release the manifest answers 204.\n";

struct MediaFlags {
  std::string tls_cert;
  std::string tls_key;
  int tls_port = 0;
  std::string release_archive;
  std::string release_key;
  std::string release_version = "0.3.0";
  std::string release_scenario = "newer";

  // Takes `flag value` when the flag is one of these; false for any other flag.
  bool take(std::string_view flag, std::string_view value);
  // Sets up https and the release shelf in `options` (reading the files named).
  [[nodiscard]] std::expected<void, std::string> apply(Options& options) const;
};

}  // namespace porvik::standin

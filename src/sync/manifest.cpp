/*
 * Requests the manifest with the session's token, decoding the reply within the request call.
 */
#include "sync/manifest.h"

#include "api/api_client.h"
#include "api/session.h"

namespace porvik {

std::expected<Manifest, std::string> fetch_manifest(const Session& session) {
  auto manifest = api_request(session.token, "/library/manifest", std::nullopt,
                              [](std::string&& body) { return decode_manifest_in_place(std::move(body)); });
  if (!manifest) return std::unexpected(manifest.error().text());
  // The error types differ, so the value is moved out, sparing a copy.
  return std::move(*manifest);
}

}  // namespace porvik

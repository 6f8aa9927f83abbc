#pragma once

#include <expected>
#include <string>

#include "sync/manifest_decode.h"

namespace porvik {

struct Session;

// Asks the service for the account's manifest. The error is the service call's text ("This
// computer was signed out." for a 401) or the decoder's description of a reply it cannot read.
[[nodiscard]] std::expected<Manifest, std::string> fetch_manifest(const Session& session);

}  // namespace porvik

#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "store/records.h"

namespace porvik {

// The account's whole library as the service lists it, in the service's order.
struct Manifest {
  std::vector<ManifestFile> files;
};

// The most files a manifest may list. Each costs about a kilobyte while a sync plans, so this bound,
// with the reply's size limit, keeps the program's memory bounded whatever the service sends.
inline constexpr std::size_t kMaxManifestFiles = 200'000;

// Decodes a manifest reply in one pass without building a document tree (a library of a hundred
// thousand sounds is a reply of tens of megabytes). Unknown members are ignored but must be valid
// JSON; a member given twice, a missing required member or a value of the wrong type fails, and the
// text names the entry and the member. Text that is not JSON fails with the parser's description,
// which begins "parse error".
[[nodiscard]] std::expected<Manifest, std::string> decode_manifest(std::string_view json_text);

// The same on a reply body read in place: the parser reads ahead in blocks, so a body with enough
// spare capacity past its end (as net::http_send leaves it) is not copied first.
[[nodiscard]] std::expected<Manifest, std::string> decode_manifest_in_place(const std::string& body);

}  // namespace porvik

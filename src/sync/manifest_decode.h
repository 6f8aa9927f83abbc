#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "sync/records.h"

namespace porvik {

// The account's whole library as the service lists it, in the service's order.
struct Manifest {
  std::vector<ManifestFile> files;
};

// The most files a manifest may list. Each costs about a kilobyte while a sync plans, so this bound,
// with the reply's size limit, keeps the program's memory bounded whatever the service sends.
inline constexpr std::size_t kMaxManifestFiles = 200'000;

// Decodes a manifest reply without building a document tree, so a library of a hundred thousand
// sounds costs one pass. Unknown members are ignored; a member given twice, a missing required
// member or a value of the wrong type fails, and the text names the entry and the member.
std::expected<Manifest, std::string> decode_manifest(std::string_view json_text);

}  // namespace porvik

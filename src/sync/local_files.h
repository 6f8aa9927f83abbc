#pragma once

#include <expected>
#include <string>
#include <vector>

#include "common/json.h"
#include "sync/records.h"

namespace porvik {

struct Library;

// A manifest entry in its wire form, members in the manifest's order.
Json manifest_file_json(const ManifestFile& file);

// The index as the page's sound browser reads it: one object per synced file, ordered by pack code
// then path, or the database's error text.
std::expected<Json, std::string> local_files(Library& lib);

}  // namespace porvik

#pragma once

#include <expected>
#include <functional>
#include <string>

#include "store/records.h"

namespace porvik {

struct Library;

// One listed file as compact JSON text: the manifest entry's members in the manifest's order
// (sampleId, packCode, path, name, type, instrument, bpm, key, bars, bytes, sha256; absent values as
// null), then localPath.
void append_local_file_json(std::string& out, const LocalFile& row);

// The index as the page's sound browser reads it: the compact JSON text of an array with one object per
// synced file, ordered by pack code then path, or the database's error text. Written straight from the
// rows: a whole library is tens of thousands of them.
[[nodiscard]] std::expected<std::string, std::string> local_files(Library& lib);

// The same text handed to `write` in pieces of about 64 KiB as the rows come, for a host that passes
// it straight on. After an error the pieces written so far are not the whole text.
[[nodiscard]] std::expected<void, std::string> write_local_files(
    Library& lib, const std::function<void(std::string_view)>& write);

}  // namespace porvik

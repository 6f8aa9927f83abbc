#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/files.h"

namespace porvik {

// One sound as the service's manifest describes it.
struct ManifestFile {
  std::string sample_id;
  std::string pack_code;
  std::string path;
  std::string name;
  std::string type;
  std::string instrument;
  std::optional<std::int64_t> bpm;
  std::optional<std::string> key;
  std::optional<std::int64_t> bars;
  std::uint64_t bytes = 0;
  std::string sha256;

  bool operator==(const ManifestFile&) const = default;
};

// The same entry seen where its texts are kept (a decoded manifest's text, or a ManifestFile): valid
// only while they are.
struct ManifestEntry {
  std::string_view sample_id;
  std::string_view pack_code;
  std::string_view path;
  std::string_view name;
  std::string_view type;
  std::string_view instrument;
  std::optional<std::int64_t> bpm;
  std::optional<std::string_view> key;
  std::optional<std::int64_t> bars;
  std::uint64_t bytes = 0;
  std::string_view sha256;

  ManifestEntry() = default;
  // NOLINTNEXTLINE(google-explicit-constructor): a record is passed wherever its view is asked for
  ManifestEntry(const ManifestFile& f)
      : sample_id(f.sample_id),
        pack_code(f.pack_code),
        path(f.path),
        name(f.name),
        type(f.type),
        instrument(f.instrument),
        bpm(f.bpm),
        key(f.key ? std::optional<std::string_view>(*f.key) : std::nullopt),
        bars(f.bars),
        bytes(f.bytes),
        sha256(f.sha256) {}

  // A record of its own, holding copies of the texts.
  ManifestFile file() const {
    return ManifestFile{std::string(sample_id),
                        std::string(pack_code),
                        std::string(path),
                        std::string(name),
                        std::string(type),
                        std::string(instrument),
                        bpm,
                        key ? std::optional<std::string>(*key) : std::nullopt,
                        bars,
                        bytes,
                        std::string(sha256)};
  }
};

// A synced sound: its manifest entry and where it lies on disk.
struct LocalFile {
  ManifestFile file;
  std::string local_path;

  bool operator==(const LocalFile&) const = default;
};

// How many files and bytes: of a pack, of the library, of what lies on this computer.
struct FileTotals {
  std::uint64_t files = 0;
  std::uint64_t bytes = 0;

  bool operator==(const FileTotals&) const = default;
};

// A pack of the library and its totals.
struct PackTotals {
  std::string code;
  FileTotals totals;

  bool operator==(const PackTotals&) const = default;
};

// A download cut off before its end: its .part file, the content it is part of, and the server's
// validator of that content (a strong ETag or a Last-Modified date; empty when it gave none).
struct PartialDownload {
  std::string sha256;
  std::string validator;
};

}  // namespace porvik

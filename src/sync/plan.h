#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <unordered_map>
#include <vector>

#include "sync/manifest_decode.h"
#include "sync/records.h"

namespace porvik {

class LibraryDb;

// What one sync run has to do, worked out from the manifest, the index and the disk.
struct SyncPlan {
  std::vector<ManifestFile> to_download;  // in manifest order
  std::uint64_t files_total = 0;
  std::uint64_t bytes_total = 0;
  std::uint64_t up_to_date = 0;
  std::uint64_t removed = 0;
};

// Deletes the files of sounds that left the library (only files the index recorded, wherever they
// are) and drops their rows, then compares each manifest entry with the index and the disk.
// `folder` is the sync folder, copied once for the whole run.
SyncPlan plan_sync(Manifest manifest, const std::filesystem::path& folder,
                   const std::unordered_map<std::string, KnownFile>& known, LibraryDb& db);

}  // namespace porvik

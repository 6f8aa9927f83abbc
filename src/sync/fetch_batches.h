#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <stop_token>
#include <string>

#include "sync/download.h"

namespace porvik {

struct Library;
struct Session;
class AppHandle;

// What happened to one file: placed and verified, or the message of its failure line.
using FetchFinished = std::function<void(const ManifestFile&, std::expected<PlacedFile, std::string>)>;

struct FetchOptions {
  std::size_t parallel = 4;
  StallWatch* watch = nullptr;
  std::stop_token stop;
  // Where each file goes, when not to its destination in the sync folder (a repair writes where the
  // index has the file); empty, or one path text per file. Each is still reached from the sync folder:
  // one that lies elsewhere (an earlier sync folder) fails with kNotInSyncFolderText.
  std::span<const std::string> places;
  // For each file, the look of the verified file of ours that its download may replace
  // (DownloadJob::replaceable); empty: no file there is ours.
  std::span<const std::optional<FileStamp>> replaceable;
};

// Fetches `files` batch by batch: the links of a batch are asked for just before use (the service
// may let them expire), up to `parallel` files download at once, each worker reusing its connection
// from one file to the next, a verified file is told to the library's on_verified hook on its worker,
// and each outcome reaches `finished` on the calling thread: a failure as it comes, a verified file once
// it is durable in its place (place_files), in a group with the files verified before it (until they add
// up to 8 MiB or a hundred files, or the run ends; a group goes on into the next batch, so the next
// links are asked for as soon as a batch's downloads have finished, while its last files still wait).
// Answers false when a stop ended it before a batch, or the link request's failure text; either way
// the files verified before are placed first.
[[nodiscard]] std::expected<bool, std::string> fetch_in_batches(
    Library& lib, AppHandle& app, const Session& session, std::span<const ManifestFile> files,
    const std::filesystem::path& folder, const FetchOptions& options, const FetchFinished& finished);

}  // namespace porvik

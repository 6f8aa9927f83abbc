#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"
#include "store/records.h"
#include "sync/download_watch.h"
#include "sync/file_spot.h"

namespace porvik {

struct Session;

// Messages of a file's failure line, "{name}: {message}".
inline constexpr std::string_view kNoLinkText = "no download link";
inline constexpr std::string_view kChecksumMismatchText = "checksum mismatch";
inline constexpr std::string_view kStalledText = "download stalled";
inline constexpr std::string_view kTooLargeText = "refused: the download is larger than the file";
inline constexpr std::string_view kLinkSchemeText =
    "refused: the download link is not an http or https address";
inline constexpr std::string_view kRefusedFormat = "download refused ({})";  // "404 Not Found"

// At most this many sample ids go into one link request.
inline constexpr std::size_t kBatchSize = 100;

// A download of a file at least this large that is cut off continues where it stopped at the next
// run; smaller ones are simply fetched again.
inline constexpr std::uint64_t kResumableBytes = 1 << 20;

// A download of a file smaller than this is also kept in memory as it streams (VerifiedFile::content), so
// that what is made from its bytes once it is verified (its picture) needs no second reading of the file.
inline constexpr std::uint64_t kKeptContentBytes = 1 << 20;

class LibraryDb;

namespace net {
class Connection;
}

// One file to fetch: its manifest entry, the link the service gave for it, where it goes, and the
// sync folder it is reached from (never through a link below it).
struct DownloadJob {
  ManifestFile file;
  std::optional<std::string> link;
  std::filesystem::path dest;
  std::filesystem::path root;
  // The look of the verified file of ours at dest that this download may replace; any other file
  // found there when it is placed is the user's and is kept aside (make_way).
  std::optional<FileStamp> replaceable;
};

// Asks the service for the links of one batch (at most kBatchSize entries, in order) and pairs each
// entry with its link. The error is the service call's text.
[[nodiscard]] std::expected<std::vector<DownloadJob>, std::string> request_links(
    const Session& session, std::span<const ManifestFile> batch, const std::filesystem::path& folder);

// The jobs of a batch from the service's reply: a link is a string member of `urls` named exactly
// like the sample id; anything else leaves the entry without one.
std::vector<DownloadJob> jobs_from_reply(const Json& reply, std::span<const ManifestFile> batch,
                                         const std::filesystem::path& folder);

// Where a download is written before it is verified: beside the destination, the extension
// followed by ".part" (Kick.wav -> Kick.wav.part, Notes -> Notes..part).
std::filesystem::path part_path(const std::filesystem::path& dest);

// What a job may use besides its own entry: the watch that aborts a stalled transfer (or all of
// them when the program quits), the index, which remembers downloads that can resume, the
// connection its worker keeps open from one file to the next (none: a connection of its own), and the
// folders its batch has open already below the job's root (none: reached from the root for this file).
struct JobContext {
  StallWatch::Ticket* watch = nullptr;
  LibraryDb* db = nullptr;
  net::Connection* connection = nullptr;
  FolderCache* folders = nullptr;
};

// A verified file in its place: the destination as text and what it looked like right then, and
// where the user's file that was there went, if one was.
struct PlacedFile {
  std::string local_path;
  std::optional<FileStamp> stamp;
  std::optional<std::string> kept;  // the new name of the user's file moved aside for this one
};

// A download whose whole content matched its hash, still under its .part name: written, not yet
// flushed to the disk, the file still open.
struct VerifiedFile {
  OutputFile data;
  std::filesystem::path part;
  std::filesystem::path dest;
  bool resumable = false;                // its .part is recorded in the index as one that can continue
  FileSpot spot;                         // the destination's folder, held open, and its name there
  std::string part_name;                 // the .part's name in that folder
  std::optional<FileStamp> replaceable;  // as the job's
  std::optional<std::string> content;    // the whole content, for a file under kKeptContentBytes
};

// Fetches one file from its link with a plain client (none of the service's headers), hashing it
// as it streams into the .part file, and keeps it only when the hash of the whole file matches. A
// large file's .part left by an earlier run continues with a range request when the server agrees
// (If-Range with the validator it gave), and starts over when it does not. The folders and the .part
// are reached from the sync folder without following a link, and a link where one of them goes fails
// the file (platform::kLinkInTheWayText). Answers the verified file, or the message of its failure
// line.
[[nodiscard]] std::expected<VerifiedFile, std::string> run_job(const DownloadJob& job,
                                                               const JobContext& context = {});

// Puts a group of verified files in place, each durable before it is answered as placed: the data of
// all of them flushed to the disk and each file closed, then each renamed over its destination (never
// over a link; a file of the user's found there first moved aside under a new name, make_way) in the
// folder held open since the download, then the renames flushed. Where the system can, each file
// system of the group is flushed once for all its files before the renames and once after
// (FolderHandle::flush_file_system), so a group shares two journal commits; elsewhere each file's data
// and then each folder's entries are flushed once. Answers, in order, each placed file or the message
// of its failure line.
std::vector<std::expected<PlacedFile, std::string>> place_files(std::span<VerifiedFile> files, LibraryDb* db);

}  // namespace porvik
